// The device's text object: the glyph atlas, and every draw one batch of
// textured quads in pre-transformed screen vertices, drawn through the device
// interface with the states it needs set for the batch and restored after it.
//
// A software rasterizer pays for every small triangle, and a console frame has
// some 2400 characters. So a drawn text is copied from the atlas, once, onto a
// sheet shared by all kept texts (a run: each of its lines one strip of the
// sheet), and drawn as one quad per line; the runs of the most recently drawn
// texts are kept, keyed by text and layout, so the console's unchanged lines
// cost one quad each frame, all from one texture. Texts too large for the
// sheet are drawn as one quad per character from the atlas texture.
//
// New runs are written to the sheet's memory copy and handed to GL in one
// upload, right before the next draw from the sheet: a renderer that queues
// draws (llvmpipe) must finish every queued draw that samples a texture
// before the texture may change, so texts prepared before a frame's first
// draw cost one upload and no wait.
//
// Between Begin and End the texts' quads are gathered and drawn together, at
// End: the console's frame is one draw. They are drawn sooner where they must
// be: before a text from the other texture, and before the sheet grows or a
// run leaves it, which would move or overwrite the texels they show.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/common/ref_counted.h"
#include "platform/font.h"
#include "platform/gl/font_face.h"
#include "platform/gl/font_layout.h"
#include "platform/gl/gl_device.h"
#include "platform/gl/shelf_space.h"

namespace {

using TextVertex = gl::BatchVertex;

// Coverage blends the caller's colour over what is there, flat, with the
// atlas's texels one to one on pixels.
constexpr gl::BatchLook text_look{D3DSHADE_FLAT, D3DTEXF_POINT};

// How many runs are kept at most, and the sheet they lie on: its width is the
// widest line a run holds. The sheet starts with a few rows and doubles as
// runs need them: a new GL texture costs its clearing, and the first frames
// fill a few shelves only.
constexpr size_t kept_runs = 256;
constexpr uint32_t sheet_width = 2048, sheet_height = 1024, first_sheet_rows = 64;

// The formats that place the characters relative to the rectangle's edges: the
// rectangle's size is part of such a run's key.
constexpr uint32_t sized_formats = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK;

// One line of a kept text: the texels of it with any coverage, on the sheet.
// Only they are drawn, since filling the empty rest of a line's box is most of
// its cost on a software renderer.
struct Piece {
    gl::ShelfSpace::Span span;
    float x = 0, y = 0;    // the ink's top-left, from the rectangle's top-left
    uint32_t s = 0, t = 0; // the ink's top-left on the sheet
    uint32_t width = 0, height = 0;
};

struct Run {
    std::vector<Piece> pieces;
    int32_t height = 0; // what DrawTextA answers: lines times the line height
    uint64_t used = 0;
};

class TextFont final : public platform::RefCounted<ID3DXFont> {
public:
    // Without a sheet every text is drawn character by character.
    TextFont(gl::Device* device, IDirect3DTexture8* texture, bool has_sheet, gl::GlyphAtlas atlas)
        : device(device), texture(texture), atlas(std::move(atlas)),
          line_height(static_cast<uint32_t>(std::max(this->atlas.cell.height, 1))),
          space(sheet_width, has_sheet ? first_sheet_rows / line_height : 0) {
        device->AddRef();
        if (has_sheet)
            sheet = newSheet(first_sheet_rows);
    }

    HRESULT Begin() override {
        if (begun)
            return D3DERR_INVALIDCALL;
        begun = true;
        held.hold(*device, text_look);
        return D3D_OK;
    }

    int32_t DrawTextA(const char* text, int32_t count, RECT* rect, uint32_t format,
                      D3DCOLOR colour) override {
        if (text == nullptr || rect == nullptr)
            return 0;
        if ((format & DT_CALCRECT) != 0) {
            const gl::TextLayout layout = gl::layoutText(text, count, *rect, format, atlas);
            rect->right = layout.extent.right;
            rect->bottom = layout.extent.bottom;
            return layout.height;
        }

        gl::TextLayout layout;
        const Run* run = readyRun(text, count, *rect, format, layout);
        const int32_t height = run != nullptr ? run->height : layout.height;
        IDirect3DTexture8* const source = run != nullptr ? sheet : texture;
        if (source != batch_texture)
            drawBatch();
        const size_t batched = vertices.size();
        if (run != nullptr) {
            const float left = static_cast<float>(rect->left), top = static_cast<float>(rect->top);
            for (const Piece& p : run->pieces) {
                const auto s0 = static_cast<float>(p.s), t0 = static_cast<float>(p.t);
                gl::TextQuad q{left + p.x,
                               top + p.y,
                               left + p.x + static_cast<float>(p.width),
                               top + p.y + static_cast<float>(p.height),
                               s0,
                               t0,
                               s0 + static_cast<float>(p.width),
                               t0 + static_cast<float>(p.height)};
                if ((format & DT_NOCLIP) != 0 || gl::clipQuad(q, *rect))
                    addQuad(q, colour, 1.0f / sheet_width, 1.0f / static_cast<float>(sheet_rows));
            }
        } else {
            for (const gl::TextQuad& q : layout.quads)
                addQuad(q, colour, 1.0f / static_cast<float>(atlas.width),
                        1.0f / static_cast<float>(atlas.height));
        }
        if (vertices.size() == batched)
            return height;
        batch_texture = source;
        // Outside Begin and End the text is a batch of its own.
        if (!begun) {
            Begin();
            End();
        }
        return height;
    }

    HRESULT End() override {
        if (!begun)
            return D3DERR_INVALIDCALL;
        drawBatch();
        begun = false;
        held.putBack(*device);
        return D3D_OK;
    }

    HRESULT Prepare(const char* text, int32_t count, const RECT* rect, uint32_t format) override {
        if (text == nullptr || rect == nullptr)
            return D3DERR_INVALIDCALL;
        if ((format & DT_CALCRECT) == 0) {
            gl::TextLayout layout;
            readyRun(text, count, *rect, format, layout);
        }
        return D3D_OK;
    }

private:
    ~TextFont() override {
        if (begun)
            End();
        if (sheet != nullptr)
            sheet->Release();
        texture->Release();
        device->Release();
    }

    // Pixel centres lie on whole numbers, so a texel lands on a pixel when the
    // quad's edges lie half a pixel before them.
    void addQuad(const gl::TextQuad& q, D3DCOLOR colour, float su, float sv) {
        const TextVertex a{q.x0 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s0 * su, q.t0 * sv};
        const TextVertex b{q.x1 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s1 * su, q.t0 * sv};
        const TextVertex c{q.x1 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s1 * su, q.t1 * sv};
        const TextVertex d{q.x0 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s0 * su, q.t1 * sv};
        vertices.insert(vertices.end(), {a, b, c, a, c, d});
    }

    // The run of this text laid out so, kept or made now; null when it is
    // drawn character by character (from `layout`, filled then) or not at all.
    // A kept text needs no layout at all.
    const Run* readyRun(const char* text, int32_t count, const RECT& rect, uint32_t format,
                        gl::TextLayout& layout) {
        if (const Run* run = keptRun(text, count, rect, format))
            return run;
        layout = gl::layoutText(text, count, rect, format, atlas);
        if (layout.quads.empty())
            return nullptr;
        return makeRun(text, count, rect, format);
    }

    // The kept run of this text laid out so, or null; leaves the text's key
    // for makeRun.
    const Run* keptRun(const char* text, int32_t count, const RECT& rect, uint32_t format) {
        const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
        key.clear();
        key.append(reinterpret_cast<const char*>(&format), sizeof format);
        if ((format & sized_formats) != 0) {
            const int64_t size[2] = {int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top};
            key.append(reinterpret_cast<const char*>(size), sizeof size);
        }
        key.append(text, length);
        ++clock;
        auto found = runs.find(key);
        if (found == runs.end())
            return nullptr;
        found->second.used = clock;
        return &found->second;
    }

    // The run of the text keptRun just missed, made now; null when the text
    // does not fit on the sheet.
    const Run* makeRun(const char* text, int32_t count, const RECT& rect, uint32_t format) {
        if (sheet == nullptr)
            return nullptr;
        // The lines' quads before any clipping; a text of more lines than the
        // sheet has shelves would push every other run off it, and still not fit.
        const gl::TextLayout whole = gl::layoutText(text, count, rect, format | DT_NOCLIP, atlas);
        const int32_t line_height = atlas.cell.height;
        std::vector<std::vector<const gl::TextQuad*>> lines;
        for (const gl::TextQuad& q : whole.quads) {
            const auto line = static_cast<size_t>((static_cast<int64_t>(q.y0) - whole.top) / line_height);
            if (line >= sheet_height / this->line_height)
                return nullptr;
            if (line >= lines.size())
                lines.resize(line + 1);
            lines[line].push_back(&q);
        }

        Run run;
        run.height = whole.height;
        for (size_t line = 0; line < lines.size(); ++line) {
            if (lines[line].empty())
                continue;
            const float line_top = static_cast<float>(whole.top + static_cast<int64_t>(line) * line_height);
            float x0 = lines[line].front()->x0, x1 = lines[line].front()->x1;
            for (const gl::TextQuad* q : lines[line]) {
                x0 = std::min(x0, q->x0);
                x1 = std::max(x1, q->x1);
            }
            if (x1 - x0 > static_cast<float>(sheet_width) ||
                !addPiece(run, lines[line], x0, line_top, rect)) {
                for (const Piece& p : run.pieces)
                    space.give(p.span);
                return nullptr;
            }
        }
        if (runs.size() >= kept_runs)
            dropOldestRun();
        run.used = clock;
        return &runs.emplace(key, std::move(run)).first->second;
    }

    // Renders one line whose box starts at (x0, top) and puts its ink on the
    // sheet, pushing the least recently drawn runs off it as long as there is
    // no room.
    bool addPiece(Run& run, const std::vector<const gl::TextQuad*>& quads, float x0, float top,
                  const RECT& rect) {
        const auto line_height = static_cast<uint32_t>(atlas.cell.height);
        uint32_t box_width = 0;
        for (const gl::TextQuad* q : quads)
            box_width = std::max(box_width, static_cast<uint32_t>(q->x1 - x0));
        // Every quad is a copy of its atlas rectangle, texel for texel, or (an
        // underline) one texel of the solid strip stretched.
        line_coverage.assign(static_cast<size_t>(box_width) * line_height, 0);
        for (const gl::TextQuad* q : quads) {
            const auto left = static_cast<uint32_t>(q->x0 - x0), row = static_cast<uint32_t>(q->y0 - top);
            const auto w = static_cast<uint32_t>(q->x1 - q->x0), h = static_cast<uint32_t>(q->y1 - q->y0);
            const bool copy = q->s1 - q->s0 == q->x1 - q->x0;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const auto s = static_cast<size_t>(copy ? q->s0 + static_cast<float>(x) : q->s0);
                    const auto t = static_cast<size_t>(copy ? q->t0 + static_cast<float>(y) : q->t0);
                    uint8_t& out = line_coverage[static_cast<size_t>(row + y) * box_width + left + x];
                    out = std::max(out, atlas.coverage[t * static_cast<size_t>(atlas.width) + s]);
                }
            }
        }
        uint32_t left = box_width, ink_top = line_height, right = 0, bottom = 0;
        for (uint32_t y = 0; y < line_height; ++y)
            for (uint32_t x = 0; x < box_width; ++x)
                if (line_coverage[static_cast<size_t>(y) * box_width + x] != 0) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    ink_top = std::min(ink_top, y), bottom = std::max(bottom, y + 1);
                }
        if (right <= left)
            return true; // nothing inked: nothing to draw

        Piece piece;
        piece.width = right - left;
        piece.height = bottom - ink_top;
        std::optional<gl::ShelfSpace::Span> span;
        while (!(span = space.take(piece.width))) {
            if (growSheet())
                continue;
            if (runs.empty())
                return false;
            dropOldestRun();
        }
        piece.span = *span;
        piece.s = span->x;
        piece.t = span->shelf * line_height + ink_top;
        piece.x = x0 + static_cast<float>(left) - static_cast<float>(rect.left);
        piece.y = top + static_cast<float>(ink_top) - static_cast<float>(rect.top);
        run.pieces.push_back(piece);

        // White texels whose alpha is the coverage, for the next upload.
        for (uint32_t y = 0; y < piece.height; ++y) {
            uint32_t* out =
                sheet->levels[0].pixels.get() + static_cast<size_t>(piece.t + y) * sheet_width + piece.s;
            const uint8_t* in = &line_coverage[static_cast<size_t>(ink_top + y) * box_width + left];
            for (uint32_t x = 0; x < piece.width; ++x)
                out[x] = uint32_t{in[x]} << 24 | 0x00FFFFFF;
        }
        addPending(piece.s, piece.t, piece.s + piece.width, piece.t + piece.height);
        return true;
    }

    // Marks texels of the memory copy as not yet on GL's sheet.
    void addPending(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        if (pending.right <= pending.left) {
            pending = RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                           static_cast<int32_t>(bottom)};
            return;
        }
        pending.left = std::min(pending.left, static_cast<int32_t>(left));
        pending.top = std::min(pending.top, static_cast<int32_t>(top));
        pending.right = std::max(pending.right, static_cast<int32_t>(right));
        pending.bottom = std::max(pending.bottom, static_cast<int32_t>(bottom));
    }

    // The quads gathered since the last draw, drawn (the sheet's pending
    // texels uploaded first).
    void drawBatch() {
        if (vertices.empty())
            return;
        if (batch_texture == sheet)
            uploadPending();
        device->SetTexture(0, batch_texture);
        device->SetVertexShader(gl::batch_fvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertices.size() / 3),
                                vertices.data(), sizeof(TextVertex));
        vertices.clear();
    }

    // Hands GL the pending texels in one upload: a lock of the memory copy,
    // already written, sends what it covers when it is unlocked.
    void uploadPending() {
        if (pending.right <= pending.left)
            return;
        D3DLOCKED_RECT locked{};
        if (sheet->LockRect(0, &locked, &pending, 0) >= 0)
            sheet->UnlockRect(0);
        pending = RECT{};
    }

    gl::Texture* newSheet(uint32_t rows) {
        return new gl::Texture(device, sheet_width, rows, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED,
                               gl::Texture::Start::unread);
    }

    // The sheet twice as tall, up to its full height, the runs' texels where
    // they were (sent with the next upload); false when it is at its full
    // height already. The new rows are free shelves, the same a full sheet has
    // below those in use, so the runs lie where they would on a full sheet.
    bool growSheet() {
        if (sheet_rows >= sheet_height)
            return false;
        drawBatch();
        const uint32_t rows = std::min(sheet_rows * 2, sheet_height);
        gl::Texture* taller = newSheet(rows);
        std::memcpy(taller->levels[0].pixels.get(), sheet->levels[0].pixels.get(),
                    static_cast<size_t>(sheet_width) * sheet_rows * sizeof(uint32_t));
        addPending(0, 0, sheet_width, sheet_rows);
        sheet->Release();
        sheet = taller;
        sheet_rows = rows;
        space.grow(rows / line_height);
        return true;
    }

    void dropOldestRun() {
        drawBatch();
        auto oldest = runs.begin();
        for (auto it = runs.begin(); it != runs.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        for (const Piece& p : oldest->second.pieces)
            space.give(p.span);
        runs.erase(oldest);
    }

    gl::Device* device;
    IDirect3DTexture8* texture;
    gl::Texture* sheet = nullptr;
    uint32_t sheet_rows = first_sheet_rows;
    RECT pending{}; // of the sheet's memory copy, not yet uploaded; empty when right <= left
    gl::GlyphAtlas atlas;
    uint32_t line_height; // a shelf's
    gl::ShelfSpace space;
    std::vector<uint8_t> line_coverage;
    bool begun = false;
    gl::HeldStates held;
    std::vector<TextVertex> vertices; // gathered, from batch_texture, not drawn yet
    IDirect3DTexture8* batch_texture = nullptr;
    std::unordered_map<std::string, Run> runs;
    std::string key;
    uint64_t clock = 0;
};

} // namespace

HRESULT D3DXCreateFont(IDirect3DDevice8* any_device, FontHandle font, ID3DXFont** text_font) {
    if (text_font == nullptr)
        return D3DERR_INVALIDCALL;
    *text_font = nullptr;
    gl::GlyphAtlas atlas;
    // The text object works with this device's own state and bindings.
    auto* device = dynamic_cast<gl::Device*>(any_device);
    if (device == nullptr || !gl::renderGlyphAtlas(font, atlas))
        return D3DERR_INVALIDCALL;

    IDirect3DTexture8* texture = nullptr;
    HRESULT status =
        device->CreateTexture(static_cast<uint32_t>(atlas.width), static_cast<uint32_t>(atlas.height), 1, 0,
                              D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    if (status < 0 || texture == nullptr)
        return status < 0 ? status : E_FAIL;
    D3DLOCKED_RECT locked{};
    status = texture->LockRect(0, &locked, nullptr, 0);
    if (status < 0) {
        texture->Release();
        return status;
    }
    // White texels whose alpha is the glyph's coverage.
    for (int32_t y = 0; y < atlas.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                static_cast<ptrdiff_t>(y) * locked.Pitch);
        const uint8_t* coverage = atlas.coverage.data() + static_cast<size_t>(y) * atlas.width;
        for (int32_t x = 0; x < atlas.width; ++x)
            row[x] = (uint32_t{coverage[x]} << 24) | 0x00FFFFFF;
    }
    texture->UnlockRect(0);
    // A run's quads sample its own texels only (point filtered, one to one),
    // each written before it is drawn: the sheet's GL image needs no zeros.
    GLint largest = 0;
    device->makeCurrent();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const bool has_sheet = largest >= static_cast<GLint>(std::max(sheet_width, sheet_height));
    *text_font = new TextFont(device, texture, has_sheet, std::move(atlas));
    return D3D_OK;
}
