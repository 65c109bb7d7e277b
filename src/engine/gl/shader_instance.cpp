// Compiling and linking one shader program with its report texts, and the installed-instance record.
#include "engine/gl/shader_instance.h"

#include "engine/gl/extensions.h"
#include "engine/renderer/opengl.h"
#include "general/assertion.h"
#include "general/system.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace Engine::GLShader {

namespace {

// The renderer's record of the instance whose program is current; its state reset clears it.
Instance*& installedInstance = OpenGL::installedInstance;

// GL can hold several error flags and returns one per call, so they are read until none is left.
// An error found afterwards then belongs to the calls made since.
void clearErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

GLhandleARB currentProgram()
{
    // Without the entry point the answer is 0, the same as when no program is current.
    return glGetHandle != nullptr ? glGetHandle(GL_PROGRAM_OBJECT_ARB) : 0;
}

// The info log of a shader or program object; empty when it has none.
StringTemplate<char> infoLog(GLhandleARB object, GLint length)
{
    // The length GL reports includes the terminating zero, so a length of 1 is an empty log.
    if (length <= 1)
        return StringTemplate<char>();
    StringTemplate<char> info = StringTemplate<char>::ofLength(static_cast<unsigned>(length));
    GLsizei written = 0;
    glGetInfoLog(object, length, &written, info.data());
    // GL returns the number of characters written without the terminator, so the text is cut to
    // that length.
    info.setLength(static_cast<unsigned>(written));
    return info;
}

// glProgramParameteriEXT, resolved on the first geometry shader that compiles.
bool programParameterLoaded()
{
    if (glProgramParameteriEXT == nullptr)
        glProgramParameteriEXT =
            reinterpret_cast<PFNGLPROGRAMPARAMETERIEXTPROC>(Platform::procAddress("glProgramParameteriEXT"));
    return glProgramParameteriEXT != nullptr;
}

void appendQuotedError(StringBuffer& log, const char* prefix, GLenum error)
{
    log.append(prefix);
    log.append("\"");
    log.append(Extension::errorName(error));
    log.append("\"");
    log.newLine();
}

// Every source line numbered from 1 between two rules.
void appendListing(StringBuffer& log, const StringTemplate<char>& source)
{
    log.newLine();
    log.append("original source was:");
    log.newLine();
    log.append("--------------------------------");
    unsigned number = 1;
    unsigned start = 0;
    for (unsigned i = 0; i <= source.length(); ++i) {
        if (i < source.length() && source[i] != '\n')
            continue;
        log.newLine();
        log.append("(");
        log.appendNumber(number++);
        log.append(") ");
        log.append(StringTemplate<char>(i - start, source.c_str() + start));
        start = i + 1;
    }
    log.newLine();
    log.append("--------------------------------");
    log.newLine();
}

} // namespace

Instance::Instance()
{
    resetLog();
}

Instance::~Instance()
{
    // During termination no GL call is made; only the shared record is cleared so that it does not
    // point to a destroyed object.
    if (!System::terminating)
        release();
    else if (installedInstance == this)
        installedInstance = nullptr;
}

void Instance::resetLog()
{
    log = std::make_unique<StringBuffer>(StringBuffer::defaultCapacity);
}

void Instance::report(const char* text)
{
    log->append(text);
}

// Hands out the collected text and starts an empty log, so each report is delivered once.
StringTemplate<char> Instance::takeLog()
{
    StringTemplate<char> text = log->toString();
    resetLog();
    return text;
}

StringTemplate<char> Instance::typeName(unsigned type)
{
    switch (type) {
    case GL_VERTEX_SHADER_ARB:
        return "GL_VERTEX_SHADER_ARB";
    case GL_FRAGMENT_SHADER_ARB:
        return "GL_FRAGMENT_SHADER_ARB";
    case GL_GEOMETRY_SHADER_EXT:
        return "GL_GEOMETRY_SHADER_EXT";
    // "Unkown" is the system's spelling.
    default:
        return "Unkown shader type (" + StringTemplate<char>(type) + ")";
    }
}

// Returns the handle of the compiled shader, which the caller then owns, or 0 on failure with the
// reason in the log. Only running out of memory is thrown.
unsigned Instance::compile(unsigned type, const StringTemplate<char>& source)
{
    if (glCreateShaderObject == nullptr) {
        report("extension not loaded!");
        log->newLine();
        return 0;
    }
    // Errors left over from earlier calls would otherwise be taken for a failure of this
    // compilation.
    clearErrors();
    GLhandleARB shader = glCreateShaderObject(type);
    const GLcharARB* text = source.c_str();
    const GLint length = static_cast<GLint>(source.length());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    const GLenum error = Extension::takeErrors();
    if (error != GL_NO_ERROR) {
        // The object is deleted before either way out, since its handle has not reached a member
        // yet and release could not find it.
        if (shader != 0)
            glDeleteObject(shader);
        if (error == GL_OUT_OF_MEMORY)
            throw std::bad_alloc();
        appendQuotedError(*log, ("error while compiling shader(" + typeName(type) + "): ").c_str(), error);
        return 0;
    }
    GLint compiled = GL_FALSE;
    GLint logLength = 0;
    glGetObjectParameteriv(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    glGetObjectParameteriv(shader, GL_OBJECT_INFO_LOG_LENGTH_ARB, &logLength);
    bool reported = false;
    if (logLength > 1) {
        const StringTemplate<char> info = infoLog(shader, logLength);
        // A vendor's plain success notice is no report.
        const bool notice =
            std::strstr(info.c_str(), "was successfully compiled to run on hardware") != nullptr &&
            info.length() < 64;
        // A notice needs both the phrase and a length below 64, so a longer log that contains the
        // phrase along with other messages is still reported.
        if (!notice) {
            log->newLine();
            log->append("-- shader(" + typeName(type) + ") construction --");
            log->newLine();
            log->append(info);
            reported = true;
        }
    }
    // A rejected source raises no GL error and shows only in the compile status. The handle is set
    // to 0 after deletion, so the caller sees the failure.
    if (compiled != GL_TRUE) {
        report("internal error: shader did not compile");
        log->newLine();
        glDeleteObject(shader);
        shader = 0;
    }
    // The listing follows only when a log was written, including the log of a successful
    // compilation, so that line numbers in the messages can be looked up.
    if (reported)
        appendListing(*log, source);
    return shader;
}

bool Instance::link(const StringTemplate<char>& shared, const StringTemplate<char>& vertexSource,
                    const StringTemplate<char>& fragmentSource, const StringTemplate<char>& geometrySource,
                    unsigned inputPrimitive, unsigned outputPrimitive, unsigned verticesOut)
{
    // The old program is gone before the new one is built, so after a failed link the instance has
    // no program at all.
    release();
    try {
        return build(shared, vertexSource, fragmentSource, geometrySource, inputPrimitive, outputPrimitive,
                     verticesOut);
    } catch (const std::bad_alloc&) {
        // build may throw halfway, with some handles already stored in the members. They are freed
        // here before the exception goes on to the caller.
        release();
        throw;
    }
}

bool Instance::build(const StringTemplate<char>& shared, const StringTemplate<char>& vertexSource,
                     const StringTemplate<char>& fragmentSource, const StringTemplate<char>& geometrySource,
                     unsigned inputPrimitive, unsigned outputPrimitive, unsigned verticesOut)
{
    // The parts are kept separately as given. release clears them, so they are available only
    // while the instance has not failed to build.
    sources[0] = shared;
    sources[1] = vertexSource;
    sources[2] = fragmentSource;
    sources[3] = geometrySource;
    clearErrors();
    // Both shaders are compiled before either handle is checked, so one attempt can log the errors
    // of both.
    vertexHandle = compile(GL_VERTEX_SHADER_ARB, shared + vertexSource);
    fragmentHandle = compile(GL_FRAGMENT_SHADER_ARB, shared + fragmentSource);
    // A geometry source without the word main counts as absent, and the program is built from the
    // other two shaders alone.
    if (std::strstr(geometrySource.c_str(), "main") != nullptr) {
        StringTemplate<char> text;
        // A #version directive has to come before the rest of a GLSL source, so the shared text
        // goes in after the line with the first #. If that line is #version 120 and starts the
        // source, head is 13, its twelve characters and the line break. Without a break, the
        // shared text goes at the end.
        const char* hash = std::strchr(geometrySource.c_str(), '#');
        if (hash != nullptr) {
            const char* lineEnd = std::strchr(hash, '\n');
            const unsigned head = lineEnd != nullptr
                                      ? static_cast<unsigned>(lineEnd + 1 - geometrySource.c_str())
                                      : geometrySource.length();
            text = geometrySource.subString(0, head) + shared + geometrySource.subString(head);
        } else {
            text = "#version 120 \n#extension GL_EXT_geometry_shader4 : enable\t\n" + shared + geometrySource;
        }
        geometryHandle = compile(GL_GEOMETRY_SHADER_EXT, text);
        if (geometryHandle != 0 && !programParameterLoaded()) {
            // These two reports end without a line break, as the system writes them.
            report("(glProgramParameteri not available)");
            release();
            return false;
        }
        if (geometryHandle == 0) {
            report("(geometry shader not set)");
            release();
            return false;
        }
    }
    if (vertexHandle == 0 || fragmentHandle == 0) {
        report("(shader-fragment(s) not set)");
        log->newLine();
        release();
        return false;
    }
    programHandle = glCreateProgramObject();
    glAttachObject(programHandle, vertexHandle);
    glAttachObject(programHandle, fragmentHandle);
    if (geometryHandle != 0) {
        glAttachObject(programHandle, geometryHandle);
        // The primitive types and the vertex limit take effect when the program is linked, so they
        // have to be set before glLinkProgram.
        glProgramParameteriEXT(programHandle, GL_GEOMETRY_INPUT_TYPE_EXT, static_cast<GLint>(inputPrimitive));
        glProgramParameteriEXT(programHandle, GL_GEOMETRY_OUTPUT_TYPE_EXT,
                               static_cast<GLint>(outputPrimitive));
        glProgramParameteriEXT(programHandle, GL_GEOMETRY_VERTICES_OUT_EXT, static_cast<GLint>(verticesOut));
    }
    glLinkProgram(programHandle);
    const GLenum error = Extension::takeErrors();
    // Nothing is released here because link catches the exception and does it.
    if (error == GL_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (error != GL_NO_ERROR) {
        appendQuotedError(*log, "error while linking program: ", error);
        release();
        return false;
    }
    GLint linked = GL_FALSE;
    GLint logLength = 0;
    glGetObjectParameteriv(programHandle, GL_OBJECT_LINK_STATUS_ARB, &linked);
    glGetObjectParameteriv(programHandle, GL_OBJECT_INFO_LOG_LENGTH_ARB, &logLength);
    {
        const StringTemplate<char> info = infoLog(programHandle, logLength);
        // The linker's log is recorded on success too, so warnings are kept even when the method
        // returns true.
        if (!info.isEmpty()) {
            log->newLine();
            log->append("-- program construction --");
            log->newLine();
            log->append(info);
            log->newLine();
        }
    }
    if (linked == GL_TRUE)
        return true;
    report("program link failed");
    log->newLine();
    release();
    return false;
}

// Deletes the GL objects and forgets the sources. It may be called repeatedly: the handles are
// zero afterwards and zeros are skipped.
void Instance::release()
{
    // A program in use is uninstalled first, because GL would only mark it for deletion and keep
    // it current.
    if (programHandle != 0 && installedInstance == this && currentProgram() == programHandle)
        uninstall();
    // Shaders still attached are only marked for deletion by GL and disappear with the program,
    // which is why they can come before it.
    for (unsigned handle : {vertexHandle, fragmentHandle, geometryHandle, programHandle})
        if (handle != 0)
            glDeleteObject(handle);
    programHandle = vertexHandle = fragmentHandle = geometryHandle = 0;
    for (StringTemplate<char>& source : sources)
        source = StringTemplate<char>();
}

Instance* Instance::installed()
{
    return installedInstance;
}

// Switches to the given instance and takes the previous one out itself. Null, or an instance
// without a program, means that no program shall be current, and that counts as success.
bool Instance::bind(Instance* instance)
{
    if (instance != nullptr && instance->programHandle != 0) {
        // The recorded instance is taken to be current without asking GL. Code that changes the
        // program by other means must therefore reset the record.
        if (instance == installedInstance)
            return true;
        if (installedInstance != nullptr)
            installedInstance->uninstall();
        while (glGetError() != GL_NO_ERROR) {
        }
        glUseProgramObject(instance->programHandle);
        // If GL refuses the program, none is left current and the record is cleared to match, so
        // the previous instance is not restored.
        if (glGetError() != GL_NO_ERROR) {
            glUseProgramObject(0);
            installedInstance = nullptr;
            return false;
        }
        installedInstance = instance;
        return true;
    }
    if (installedInstance != nullptr)
        installedInstance->uninstall();
    installedInstance = nullptr;
    return true;
}

// Makes this program current and writes a failure to the log. Unlike bind, it expects no other
// instance to be installed and raises a fatal report if there is one.
bool Instance::install()
{
    if (programHandle == 0)
        return false;
    if (installedInstance != nullptr && installedInstance != this) {
        // Sixteen hexadecimal digits and the terminator take 17 of the 24 characters.
        char address[24];
        std::snprintf(address, sizeof address, "%016llX",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(installedInstance)));
        VESTREL_FATAL(
            ("overriding previously installed shader object 0x" + StringTemplate<char>(address)).c_str());
        installedInstance->uninstall();
    }
    clearErrors();
    glUseProgramObject(programHandle);
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        installedInstance = this;
        return true;
    }
    // Drops earlier reports, so the log then holds only the failed installation.
    resetLog();
    log->append("Shader installation of object #");
    log->appendNumber(programHandle);
    log->append(" failed");
    log->newLine();
    log->append(Extension::errorName(error));
    log->newLine();
    if (currentProgram() != 0) {
        log->append("OpenGL reports error but shader is installed. Uninstalling shader and returning false.");
        log->newLine();
        glUseProgramObject(0);
    }
    installedInstance = nullptr;
    return false;
}

// Requires that this instance is the recorded one and that its program is the one current in GL; a
// mismatch in either is reported as fatal.
void Instance::uninstall()
{
    if (installedInstance != this)
        VESTREL_FATAL("Uninstalling but installed pointer is not this");
    if (currentProgram() != programHandle)
        VESTREL_FATAL("UnInstalling but installed handle is not mine");
    installedInstance = nullptr;
    glUseProgramObject(0);
}

// Hands the program, log and sources to the target and leaves this instance empty but usable.
// Moving onto itself does nothing, since the release below would destroy the program.
void Instance::moveTo(Instance& target)
{
    if (&target == this)
        return;
    // Uninstalling has to happen before the handles move, because uninstall compares the current
    // program with this instance's handle.
    const bool wasInstalled = installedInstance == this;
    if (wasInstalled)
        uninstall();
    else if (installedInstance == &target)
        target.uninstall();
    // Frees the target's own objects first; overwriting their handles would leak them.
    target.release();
    // Setting the source handles to zero leaves one owner, so the destructor of this instance does
    // not delete the moved program.
    target.programHandle = std::exchange(programHandle, 0);
    target.vertexHandle = std::exchange(vertexHandle, 0);
    target.fragmentHandle = std::exchange(fragmentHandle, 0);
    target.geometryHandle = std::exchange(geometryHandle, 0);
    std::swap(target.log, log);
    // After the swap this instance holds the target's old log, which is dropped here.
    resetLog();
    for (unsigned i = 0; i < 4; ++i) {
        target.sources[i] = sources[i];
        sources[i] = StringTemplate<char>();
    }
    // A program that was in use before the move is installed again under its new owner, so the
    // record points to the target.
    if (wasInstalled)
        target.install();
}

} // namespace Engine::GLShader
