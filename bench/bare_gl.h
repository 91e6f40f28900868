// The floor of a frame: what the least GL program does for one (clear a
// framebuffer object, blit it to the window, swap), in a window of the host's
// default size. Shared by the frame benchmarks. The host presents so too, from
// its second frame on, whenever the picture is its own size; its first frame,
// and every frame it scales, it draws with a quad, and so does the start-up
// floor (colour_texture, presentQuad): on a software rasterizer the blit's
// first use builds a pipeline several times slower to make than the quad's.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// The sprite scene of the sprite benchmark, the same for the host and the bare
// program: `sprite_count` sprites of 32 by 32 texels a frame, blended (alpha
// from 0x40 to 0xFF across the texture), spread over the 640 by 480 frame.
constexpr int sprite_count = 1000, sprite_size = 32;

inline std::vector<uint32_t> spriteTexels() {
    std::vector<uint32_t> texels(static_cast<size_t>(sprite_size) * sprite_size);
    for (int y = 0; y < sprite_size; ++y)
        for (int x = 0; x < sprite_size; ++x)
            texels[static_cast<size_t>(y) * sprite_size + x] =
                static_cast<uint32_t>(0x40 + (x + y) * 3) << 24 | static_cast<uint32_t>(x * 8) << 16 |
                static_cast<uint32_t>(y * 8) << 8 | 0x80;
    return texels;
}

// The top-left pixel of sprite i.
inline void spritePosition(int i, int* x, int* y) {
    *x = (i * 37) % (640 - sprite_size);
    *y = (i * 53) % (480 - sprite_size);
}

// A GL program with nothing in between: window, context, one FBO.
struct BareGl {
    static constexpr int width = 640, height = 480;

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    // Set before create: the frame's colour is a texture rather than a
    // renderbuffer, for presentQuad.
    bool colour_texture = false;
    // The text texture's size, settable before the first text frame.
    int text_width = 2048, text_height = 1024;
    GLuint text = 0;
    GLuint sprite_texture = 0;
    std::vector<float> sprite_vertices; // x, y, s, t for each corner of each sprite

    // `window_flags` are added to the host's own (e.g. SDL_WINDOW_FULLSCREEN_DESKTOP).
    bool create(uint32_t window_flags = 0) {
        SDL_Init(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bare", 0, 0, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | window_flags);
        if (window == nullptr)
            return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        context = SDL_GL_CreateContext(window);
        if (context == nullptr)
            return false;
        SDL_GL_SetSwapInterval(0);
        if (colour_texture) {
            glGenTextures(1, &colour);
            glBindTexture(GL_TEXTURE_2D, colour);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        } else {
            glGenRenderbuffers(1, &colour);
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        }
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (colour_texture)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glClearColor(0, 0, 0.25f, 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }

    // A blended text strip: where it lies on the frame and its size, in pixels.
    struct Strip {
        int x, y, width, height;
    };

    // 30 full console lines' inked rows: 640 by 14 pixels each, 13 pixels
    // apart as the console's lines are.
    static std::vector<Strip> fullLines() {
        std::vector<Strip> strips;
        for (int line = 0; line < 30; ++line)
            strips.push_back({0, 427 - 13 * line, width, 14});
        return strips;
    }

    // The same frame with 30 full lines of text (fullLines) drawn the least
    // costly way this rasterizer knows. What no host can draw those lines for
    // less.
    void textFrame() {
        static const std::vector<Strip> lines = fullLines();
        textFrame(lines);
    }

    // The same frame with `strips` of text drawn so: one texture, one blended
    // quad a strip, each from rows of its own.
    void textFrame(const std::vector<Strip>& strips) {
        drawStrips(strips);
        blit();
    }

    // The frame cleared and `strips` drawn on it (textFrame's drawing).
    void drawStrips(const std::vector<Strip>& strips) {
        if (text == 0) {
            std::vector<uint32_t> texels(static_cast<size_t>(text_width) * text_height);
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = (i % 3 == 0 ? 0xFF000000u : 0u) | 0x00FFFFFFu; // a third of it inked
            glGenTextures(1, &text);
            glBindTexture(GL_TEXTURE_2D, text);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, text_width, text_height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height); // a full-screen window's would be larger
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, text);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glShadeModel(GL_FLAT);
        glColor4f(1, 1, 0, 1);
        for (size_t i = 0; i < strips.size(); ++i) {
            const Strip& strip = strips[i];
            const auto x0 = static_cast<float>(strip.x), y0 = static_cast<float>(strip.y);
            const float x1 = x0 + static_cast<float>(strip.width), y1 = y0 + static_cast<float>(strip.height);
            const float t0 = 18.0f * static_cast<float>(i) / text_height;
            const float t1 = t0 + static_cast<float>(strip.height) / text_height;
            const float s1 = static_cast<float>(strip.width) / text_width;
            glBegin(GL_QUADS);
            glTexCoord2f(0, t0);
            glVertex2f(x0, y0);
            glTexCoord2f(s1, t0);
            glVertex2f(x1, y0);
            glTexCoord2f(s1, t1);
            glVertex2f(x1, y1);
            glTexCoord2f(0, t1);
            glVertex2f(x0, y1);
            glEnd();
        }
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }

    // The frame to the window as it is, and shown.
    void blit() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }

    // The frame (a colour_texture one) shown as the host presents its first
    // frame: its texture on one quad, the same size with nearest texels when
    // the window is the frame's size, otherwise scaled to fit, aspect kept,
    // filtered linearly and letter-boxed in black.
    void presentQuad() {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        const double scale = std::min(static_cast<double>(w) / width, static_cast<double>(h) / height);
        const int bw = static_cast<int>(width * scale + 0.5), bh = static_cast<int>(height * scale + 0.5);
        const int bx = (w - bw) / 2, by = (h - bh) / 2;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        if (bw != w || bh != h) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindTexture(GL_TEXTURE_2D, colour);
        const GLint filter = bw == width && bh == height ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float l = 2.0f * static_cast<float>(bx) / static_cast<float>(w) - 1;
        const float r = 2.0f * static_cast<float>(bx + bw) / static_cast<float>(w) - 1;
        const float b = 2.0f * static_cast<float>(by) / static_cast<float>(h) - 1;
        const float t = 2.0f * static_cast<float>(by + bh) / static_cast<float>(h) - 1;
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(l, b);
        glTexCoord2f(1, 0);
        glVertex2f(r, b);
        glTexCoord2f(0, 1);
        glVertex2f(l, t);
        glTexCoord2f(1, 1);
        glVertex2f(r, t);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glClearColor(0, 0, 0.25f, 0);
        SDL_GL_SwapWindow(window);
    }

    // The same frame with the sprite scene, drawn with the least GL work: the
    // states and the texture set once, the quads' vertices made once, and each
    // sprite one draw of its four vertices (`batched`: all of them in one draw).
    void spriteFrame(bool batched) {
        if (sprite_texture == 0) {
            const std::vector<uint32_t> texels = spriteTexels();
            glGenTextures(1, &sprite_texture);
            glBindTexture(GL_TEXTURE_2D, sprite_texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sprite_size, sprite_size, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            for (int i = 0; i < sprite_count; ++i) {
                int x, y;
                spritePosition(i, &x, &y);
                const auto l = static_cast<float>(x), t = static_cast<float>(y);
                const float r = l + sprite_size, b = t + sprite_size;
                sprite_vertices.insert(sprite_vertices.end(),
                                       {l, t, 0, 0, r, t, 1, 0, r, b, 1, 1, l, b, 0, 1});
            }
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, width, height, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), sprite_vertices.data());
            glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), sprite_vertices.data() + 2);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, sprite_texture);
        glEnable(GL_BLEND);
        if (batched)
            glDrawArrays(GL_QUADS, 0, 4 * sprite_count);
        else
            for (int i = 0; i < sprite_count; ++i)
                glDrawArrays(GL_TRIANGLE_FAN, 4 * i, 4);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }

    void destroy() {
        if (context != nullptr) {
            if (sprite_texture != 0)
                glDeleteTextures(1, &sprite_texture);
            if (text != 0)
                glDeleteTextures(1, &text);
            glDeleteFramebuffers(1, &framebuffer);
            if (colour_texture)
                glDeleteTextures(1, &colour);
            else
                glDeleteRenderbuffers(1, &colour);
            glDeleteRenderbuffers(1, &depth);
            SDL_GL_DeleteContext(context);
        }
        if (window != nullptr)
            SDL_DestroyWindow(window);
        context = nullptr;
        window = nullptr;
        SDL_Quit();
    }
};

} // namespace bench
