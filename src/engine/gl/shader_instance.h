// One GLSL program built from the four generated section texts of a shader template, with a
// readable report of compiler and linker output, and the process-wide record of the installed one.
#pragma once

#include "string/str_class.h"
#include "string/string_buffer.h"

#include <memory>

namespace Engine::GLShader {

class Instance
{
public:
    Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // Releases the GL objects unless the program terminates.
    virtual ~Instance();

    // Compiles and links; reports go to the log. False leaves no GL object behind. A shader or program
    // the driver has no memory for (GL_OUT_OF_MEMORY read after its creation, compile or link) is a lack
    // of memory: std::bad_alloc, with no GL object left behind and nothing in the log. A shader that
    // does not compile or a program that does not link with any other error, or none but its status,
    // returns false with its report.
    bool link(const StringTemplate<char>& shared, const StringTemplate<char>& vertexSource,
              const StringTemplate<char>& fragmentSource, const StringTemplate<char>& geometrySource,
              unsigned inputPrimitive, unsigned outputPrimitive, unsigned verticesOut);
    // A shader object of the type from the source, or 0; reports go to the log. Raises std::bad_alloc,
    // with no shader left, when the driver has no memory for it.
    unsigned compile(unsigned type, const StringTemplate<char>& source);
    void release();
    StringTemplate<char> takeLog();
    // Hands the handles, log and sources to the target and keeps whether the program is installed.
    void moveTo(Instance& target);

    // Makes the instance's program current; null or an instance without program makes none current.
    static bool bind(Instance* instance);
    bool install();
    void uninstall();
    static Instance* installed();

    unsigned program() const { return programHandle; }
    unsigned vertexShader() const { return vertexHandle; }
    unsigned fragmentShader() const { return fragmentHandle; }
    unsigned geometryShader() const { return geometryHandle; }
    const StringTemplate<char>& source(unsigned index) const { return sources[index]; }

    // The name of a shader type in reports.
    static StringTemplate<char> typeName(unsigned type);

private:
    // link's steps after the release.
    bool build(const StringTemplate<char>& shared, const StringTemplate<char>& vertexSource,
               const StringTemplate<char>& fragmentSource, const StringTemplate<char>& geometrySource,
               unsigned inputPrimitive, unsigned outputPrimitive, unsigned verticesOut);
    void report(const char* text);
    void resetLog();

    unsigned programHandle = 0;
    unsigned vertexHandle = 0;
    unsigned fragmentHandle = 0;
    unsigned geometryHandle = 0;
    std::unique_ptr<StringBuffer> log;
    StringTemplate<char> sources[4];
};

} // namespace Engine::GLShader
