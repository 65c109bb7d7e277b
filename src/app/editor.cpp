// The main routine: the registries, commands, configuration, console and menus are set up in a fixed
// order, the event loop runs, and everything goes again in the reverse order.
#include "app/editor.h"

#include "app/demanded_texture.h"
#include "app/geometrical_resource.h"
#include "engine/gl/texture.h"
#include "engine/gl/texture_resource.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/scenery/scenery_trace.h"
#include "general/exception.h"
#include "general/parallel_for.h"
#include "general/standard_streams.h"
#include "io/config.h"
#include "platform/platform.h"
#include "string/convert.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace App {

float fieldOfView = 45;

ExternalThread& externalThread()
{
    static ExternalThread worker;
    return worker;
}

Engine::TextureResource<Engine::OpenGL>& textureArchive()
{
    static Engine::TextureResource<Engine::OpenGL> archive;
    return archive;
}

namespace {

// The low 8 bits of an unsigned key, or the default when it is missing or no number.
std::uint8_t byteKey(const Config::Container& configuration, const char* path, unsigned fallback)
{
    unsigned value = fallback;
    if (const Config::Context::Attribute* attribute = configuration.findAttribute(path))
        if (!convert(attribute->value.c_str(), value))
            value = fallback;
    return std::uint8_t(value);
}

void readConfiguration(Config::Container& configuration, StringList& messages)
{
    if (configuration.loadFromFile("config.cfg")) {
        documentDisplayRequest.colorBits = byteKey(configuration, "display/color_bits", 24);
        documentDisplayRequest.depthBits = byteKey(configuration, "display/depth_bits", 24);
        documentDisplayRequest.samples = byteKey(configuration, "display/fsaa", 0);
        fieldOfView = 45;
        if (const Config::Context::Attribute* fov = configuration.findAttribute("display/fov"))
            if (!convert(fov->value.c_str(), fieldOfView))
                fieldOfView = 45;
        const Config::Context::Attribute* font = configuration.findAttribute("editor/font");
        Engine::application().fontFace = font ? font->value : StringTemplate<char>("verdana");
    } else {
        messages.add("Configuration file could not be loaded:");
        StringArray lines;
        explodeLines(configuration.log().c_str(), lines);
        for (unsigned i = 0; i < lines.count(); ++i)
            if (lines[i].length())
                messages.add(" " + lines[i]);
    }
    documentDisplayRequest.stencilBits = 8;
}

// The console's background from the archive's "backgrnd", asked for at every draw of the console: made
// at the first, and again at the next one while it finds no memory, with one line for a run of refusals.
Engine::GL::Texture* consoleBackground()
{
    static RefusalLine refusal;
    Engine::TextureResource<Engine::OpenGL>& archive = textureArchive();
    if (!archive.select("backgrnd"))
        return nullptr;
    return archiveTexture(archive, refusal,
                          [] { consolePrint("Console background not loaded: out of memory"); });
}

// The console's background and the frame of the view icons, made now so that what fails says so before
// the editor is ready; runs in the console's context. Without its picture the console draws none, without
// theirs the icons go unframed; what ran short of memory is made again when it is next drawn.
void loadBackground()
{
    Engine::console().background = consoleBackground;
    consoleBackground();
    iconFrame().forget();
    makeIconFrame();
}

void defineExtensions()
{
    CLI::Interpretor& cli = CLI::interpretor();
    constexpr unsigned fixed = CLI::Protection::noUnset | CLI::Protection::noAssign;
    cli.createFolder("/extensions");
    Array<ResourceClass*, Strategy::Primitive> classes;
    classByExtension.exportTo(classes);
    for (unsigned i = 0; i < classes.count(); ++i)
        for (unsigned j = 0; classes[i] && j < classes[i]->extensions.count(); ++j)
            if (!cli.lookupVariable(classes[i]->extensions[j]))
                cli.setString(classes[i]->extensions[j], classes[i]->displayName, fixed, false);
    cli.setString("script", "Console Script", fixed, false);
    cli.focusParent();
}

void startUp(const std::vector<ResourceClass*>& classes)
{
    // While memory is plenty: a document's load then never needs a thread started.
    System::startParallelWorkers();
    resourceClasses = classes;
    defineShellCommands();
    textureArchive().open("archive.mta");
    Config::Container configuration;
    StringList messages;
    readConfiguration(configuration, messages);
    Engine::Application& application = Engine::application();
    application.registerWindowClass("vestrel.ico");
    Engine::ConsoleWindow& console = Engine::console();
    if (console.created)
        console.destroy();
    // Without its console the editor could only wait until it is killed.
    if (!console.create(100, 100, 500, 600, "VestrelEdit", console.descriptor)) {
        const std::string reason = Platform::windowSystemFailure();
        throw std::runtime_error("The console window could not be opened" +
                                 (reason.empty() ? std::string() : ": " + reason));
    }
    for (ResourceClass* resourceClass : resourceClasses) {
        resourceClass->configure(configuration);
        resourceClass->registerExtensions();
        if (resourceClass->canCreate)
            if (Engine::MenuEntry* entry = console.addMenuEntryFunction(
                    ("Main/New/" + resourceClass->displayName).c_str(), createNewCall)) {
                entry->attachmentType = &resourceClassTag;
                entry->attachment = resourceClass;
            }
    }
    defineExtensions();
    console.addMenuFunction("Main/-", nullptr);
    console.addMenuFunction("Main/Quit", quitCall);
    console.dropCallback = loadDroppedFiles;
    console.acceptsDrops = true;
    if (console.created)
        Platform::acceptDrops(console.handle, true);
    console.prompt = "/";
    console.needsRedraw = true;
    console.callInContext(loadBackground);
    console.closeCallback = [](Engine::ConsoleWindow&) { Engine::application().quitRequested = true; };
    console.lineCallback = [](Engine::ConsoleWindow&, const char* line) {
        const int result = executeLine(line);
        for (const StringTemplate<char>& report : externalThread().takeReports())
            consolePrint(report);
        return result;
    };
    console.inputMap.bindKey(9, Engine::TKeyPointer::of(completeInput));
    refreshPrompt();
    for (unsigned i = 0; i < messages.count(); ++i)
        consolePrint(messages[i]);
    classByExtension.set("script", nullptr);
}

} // namespace

void shutDownEditor() noexcept
{
    unloadAll();
    Engine::console().callInContext([] { iconFrameTexture().release(); });
    Engine::sceneryLog = nullptr;
    externalThread().terminate();
    Engine::releaseConsole();
    // The views' lists died with the console's share group: the next start builds its own.
    viewLists = {};
    Engine::application().shutdown();
    // The built-ins are defined again by the next start, should one come.
    CLI::interpretor().clear();
    classByExtension.clear();
    resourceClasses.clear();
}

int runEditor(const std::vector<ResourceClass*>& classes, const std::vector<std::string>& files)
{
    int result = 0;
    try {
        startUp(classes);
        consolePrint("System ready.");
        // Loaded by the loop, like lines typed at the console.
        for (const std::string& file : files)
            Engine::application().defer([file] { loadCommandLineFile(file); });
        Engine::application().execute();
    } catch (const std::exception& exception) {
        System::writeToStandardError({exception.what()});
        result = 1;
    }
    shutDownEditor();
    return result;
}

} // namespace App
