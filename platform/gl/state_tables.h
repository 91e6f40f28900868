// The device's states in GL's terms: what draw.cpp passes to GL for a state's
// value. A value outside its range maps to GL's default for that state.
#pragma once

#include <cstdint>

#include <GL/gl.h>

namespace gl {

GLenum compareFunction(uint32_t func);
GLenum blendFactor(uint32_t blend);
GLenum fogMode(uint32_t mode);
GLint wrapMode(uint32_t address);

// One half (colour or alpha) of a texture stage's combiner, set on the active
// texture unit: the stage op `op` on arguments `arg1` and `arg2`.
void combine(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2);

} // namespace gl
