// The device's states in GL's terms: comparisons, blend factors, fog modes,
// texture address modes and the texture stage combiners.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl/state_tables.h"
#include "platform/rendering_system.h"

namespace gl {

namespace {

// Which GL combiner source and operand stand for a texture stage argument.
GLenum combinerSource(uint32_t argument) {
    // The mask drops the modifier bits, so a complemented texture argument still selects
    // GL_TEXTURE; the operand functions below read those bits.
    switch (argument & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE:
        return GL_TEXTURE;
    case D3DTA_TFACTOR:
        return GL_CONSTANT;
    case D3DTA_CURRENT:
        return GL_PREVIOUS; // at the first unit GL's previous is the diffuse colour, as here
    default:
        return GL_PRIMARY_COLOR; // diffuse; specular has no source of its own in the combiner
    }
}

GLenum colourOperand(uint32_t argument) {
    const bool complement = (argument & D3DTA_COMPLEMENT) != 0;
    // Replication is tested before the plain complement because both bits may be set: together
    // they give one minus alpha in all three colour channels.
    if ((argument & D3DTA_ALPHAREPLICATE) != 0)
        return complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    return complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// D3DTA_ALPHAREPLICATE needs no test here: this half reads alpha anyway, and GL accepts only the
// two alpha operands for it.
GLenum alphaOperand(uint32_t argument) {
    return (argument & D3DTA_COMPLEMENT) != 0 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
}

} // namespace

// D3DCMP_LESSEQUAL (4) lies 3 above D3DCMP_NEVER (1), and GL_NEVER + 3 is GL_LEQUAL. The lower
// bound keeps 0 from wrapping in the unsigned subtraction.
GLenum compareFunction(uint32_t func) {
    // D3DCMP_NEVER .. D3DCMP_ALWAYS run in GL's order.
    return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? GL_NEVER + (func - D3DCMP_NEVER) : GL_ALWAYS;
}

GLenum blendFactor(uint32_t blend) {
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    // D3DBLEND_ONE has no case of its own and arrives here with every unlisted value.
    default:
        return GL_ONE;
    }
}

GLenum fogMode(uint32_t mode) {
    switch (mode) {
    case D3DFOG_EXP:
        return GL_EXP;
    case D3DFOG_EXP2:
        return GL_EXP2;
    // D3DFOG_NONE also ends up linear, so the result does not tell whether fog is on.
    default:
        return GL_LINEAR;
    }
}

GLint wrapMode(uint32_t address) {
    switch (address) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        // Plain GL_CLAMP would let linear filtering mix the border colour in at the edges.
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// One half (colour or alpha) of a combiner: what GL calls for the stage op.
void combine(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2) {
    const int mode_name = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const int sources[3] = {alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB,
                            alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB,
                            alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB};
    const int operands[3] = {alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB,
                             alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB,
                             alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB};
    auto operand = [alpha](uint32_t argument) {
        return alpha ? alphaOperand(argument) : colourOperand(argument);
    };
    // D3DTOP_MODULATE and any op not listed below keep these starting values: a times b, unscaled.
    GLenum mode = GL_MODULATE;
    float scale = 1;
    uint32_t a = arg1, b = arg2;
    GLenum blend_source = 0;
    switch (op) {
    case D3DTOP_DISABLE:
        mode = GL_REPLACE;
        // Replacing with the previous result passes the colour or alpha through this unit
        // unchanged.
        a = D3DTA_CURRENT;
        break;
    case D3DTOP_SELECTARG1:
        mode = GL_REPLACE;
        break;
    case D3DTOP_SELECTARG2:
        mode = GL_REPLACE;
        // GL_REPLACE reads source 0 only, so the second argument has to move there.
        a = arg2;
        break;
    case D3DTOP_MODULATE2X:
        scale = 2;
        break;
    case D3DTOP_MODULATE4X:
        scale = 4;
        break;
    case D3DTOP_ADD:
        mode = GL_ADD;
        break;
    case D3DTOP_ADDSIGNED:
        // GL computes a + b - 0.5: 0.75 and 0.5 give 0.75, which the 2X form doubles to 1.5 and GL
        // clamps to 1.
        mode = GL_ADD_SIGNED;
        break;
    case D3DTOP_ADDSIGNED2X:
        mode = GL_ADD_SIGNED;
        scale = 2;
        break;
    case D3DTOP_SUBTRACT:
        mode = GL_SUBTRACT;
        break;
    case D3DTOP_BLENDDIFFUSEALPHA:
        // GL_INTERPOLATE gives a * f + b * (1 - f), with f the alpha of blend_source: at f = 0.25
        // the result is a quarter of a and three quarters of b.
        mode = GL_INTERPOLATE;
        blend_source = GL_PRIMARY_COLOR;
        break;
    case D3DTOP_BLENDTEXTUREALPHA:
        mode = GL_INTERPOLATE;
        blend_source = GL_TEXTURE;
        break;
    case D3DTOP_BLENDFACTORALPHA:
        mode = GL_INTERPOLATE;
        blend_source = GL_CONSTANT;
        break;
    case D3DTOP_BLENDCURRENTALPHA:
        mode = GL_INTERPOLATE;
        blend_source = GL_PREVIOUS;
        break;
    case D3DTOP_DOTPRODUCT3:
        // GL_DOT3_RGBA exists only for the colour half and writes the dot product to alpha too,
        // overriding whatever the alpha half produces.
        mode = alpha ? GL_REPLACE : GL_DOT3_RGBA;
        break;
    default:
        break;
    }
    auto env = [](int name, GLenum value) {
        glTexEnvi(GL_TEXTURE_ENV, static_cast<GLenum>(name), static_cast<GLint>(value));
    };
    env(mode_name, mode);
    env(sources[0], combinerSource(a));
    env(operands[0], operand(a));
    env(sources[1], combinerSource(b));
    env(operands[1], operand(b));
    // Only GL_INTERPOLATE reads a third source, so the other modes leave the unit's old one in
    // place.
    if (blend_source != 0) {
        env(sources[2], blend_source);
        // Alpha is the operand in the colour half as well, so one weight applies to all three
        // channels.
        env(operands[2], GL_SRC_ALPHA);
    }
    // Set on every call, even at 1; otherwise a 2 or 4 from an earlier op would stay on the unit.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

} // namespace gl
