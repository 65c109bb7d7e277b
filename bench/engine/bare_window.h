// The reference for a window's frame: a bare SDL window with its own double-buffered context whose
// frame only clears and swaps.
#pragma once

#include <SDL.h>

#include <GL/gl.h>

class BareWindow
{
public:
    BareWindow(int width, int height)
    {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        window = SDL_CreateWindow("bare", 600, 40, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        context = SDL_GL_CreateContext(window);
        SDL_GL_SetSwapInterval(0);
    }
    ~BareWindow()
    {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;

    // Clears, waits for the clear when finish is set, swaps and leaves no context current.
    void frame(bool finish)
    {
        SDL_GL_MakeCurrent(window, context);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (finish)
            glFinish();
        SDL_GL_SwapWindow(window);
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }

private:
    SDL_Window* window;
    SDL_GLContext context;
};
