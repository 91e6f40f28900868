// What the sprite's and the text object's batches share: the states they draw
// with, and the holder that saves and puts back what they change.
#include <array>
#include <cstddef>

#include "platform/gl/gl_device.h"

namespace gl {

namespace {

// Entry i of this table and slot i of HeldStates' saved values belong together, so a state's
// position must be the same for every look.
struct RenderValue {
    D3DRENDERSTATETYPE state;
    uint32_t value;
};

struct StageValue {
    uint32_t stage;
    D3DTEXTURESTAGESTATETYPE type;
    uint32_t value;
};

// Ordinary alpha blending: a source alpha of 128 gives 128/255 of the source plus 127/255 of what
// is there. The look supplies only the shade mode. The array's size is
// HeldStates::render_state_count, so a state added here needs that count raised; raising the count
// alone would leave a zeroed entry at the end.
constexpr std::array<RenderValue, HeldStates::render_state_count> batchRenderValues(BatchLook look) {
    return {{
        {D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, look.shade_mode},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_LIGHTING, 0},
        {D3DRS_SPECULARENABLE, 0},
    }};
}

constexpr std::array<StageValue, HeldStates::stage_state_count> batchStageValues(BatchLook look) {
    return {{
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
        {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
        {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
        {0, D3DTSS_MINFILTER, look.filter},
        {0, D3DTSS_MAGFILTER, look.filter},
        {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    }};
}

// The look's states only, whatever it sets them to: what putBack restores.
constexpr auto batch_render_states = batchRenderValues({});
constexpr auto batch_stage_states = batchStageValues({});

} // namespace

// Each old value is read before the batch's own is written. Every hold needs one putBack before
// the next, or the saved values and the references taken here are overwritten.
void HeldStates::hold(Device& device, BatchLook look) {
    const auto render_values = batchRenderValues(look);
    for (size_t i = 0; i < render_values.size(); ++i) {
        device.GetRenderState(render_values[i].state, &render_states[i]);
        device.SetRenderState(render_values[i].state, render_values[i].value);
    }
    const auto stage_values = batchStageValues(look);
    for (size_t i = 0; i < stage_values.size(); ++i) {
        const StageValue& s = stage_values[i];
        device.GetTextureStageState(s.stage, s.type, &stage_states[i]);
        device.SetTextureStageState(s.stage, s.type, s.value);
    }
    device.GetVertexShader(&fvf);
    device.GetTexture(0, &texture); // referenced by the call
    // The binding is taken without references of its own, so they are added here to keep the
    // buffers alive while the batch binds others.
    binding = device.streamBinding();
    if (binding.stream != nullptr)
        binding.stream->AddRef();
    if (binding.indices != nullptr)
        binding.indices->AddRef();
}

// Goes through the device's setters, which skip values that have not changed.
void HeldStates::putBack(Device& device) {
    for (size_t i = 0; i < batch_render_states.size(); ++i)
        device.SetRenderState(batch_render_states[i].state, render_states[i]);
    for (size_t i = 0; i < batch_stage_states.size(); ++i) {
        const StageValue& s = batch_stage_states[i];
        device.SetTextureStageState(s.stage, s.type, stage_states[i]);
    }
    device.SetVertexShader(fvf);
    device.SetTexture(0, texture);
    device.SetStreamSource(0, binding.stream, binding.stride);
    device.SetIndices(binding.indices, binding.base_vertex);
    // Let go only after the device has the texture and buffers bound again; released earlier, a
    // last reference could destroy an object about to be bound.
    if (texture != nullptr)
        texture->Release();
    if (binding.stream != nullptr)
        binding.stream->Release();
    if (binding.indices != nullptr)
        binding.indices->Release();
    // Cleared so that no pointer stays behind whose reference has been given up.
    texture = nullptr;
    binding = {};
}

} // namespace gl
