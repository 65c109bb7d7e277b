// Shared by the shell's headless tests: a document class that loads files of the extensions "tst"
// and "two", fails on names holding "fail", throws on names holding "throw", for names holding
// "wander", leaves the focus elsewhere when it builds its tree, for names holding "halfway" throws
// from the middle of its tree, whose folder "sub" it then owns as entities own theirs, and for names
// holding "windowless" cannot open its window; a fixture with the fake backend, the shell's commands
// and a temporary folder that is the current folder.
#pragma once

#include "app/shell.h"
#include "engine/interface/console.h"
#include "engine/interface/engine_support.h"
#include "general/exception.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace AppTesting {

class TestResource : public App::Resource
{
public:
    using App::Resource::Resource;
    ~TestResource() override
    {
        if (ownedFolder)
            CLI::Folder::erase(ownedFolder);
    }

    void showComponent(const StringTemplate<char>& component) override
    {
        if (windowless)
            throw App::WindowNotOpened();
        shows.push_back(component.c_str());
        shown = true;
    }
    void hideComponent(const StringTemplate<char>& component) override { hides.push_back(component.c_str()); }
    void createTree() override
    {
        CLI::Interpretor& cli = CLI::interpretor();
        cli.pushFocus(rootFolder);
        CLI::Folder* sub = cli.createFolder("sub");
        cli.popFocus();
        if (breaksHalfway) {
            ownedFolder = sub;
            throw Except::IO::ParameterFault("tree broken halfway");
        }
        if (wanders)
            cli.changeFolder("/");
    }
    void onFocusChanged() override { ++focusChanges; }

    std::vector<std::string> shows;
    std::vector<std::string> hides;
    unsigned focusChanges = 0;
    bool wanders = false;
    bool breaksHalfway = false;
    bool windowless = false;
    CLI::Folder* ownedFolder = nullptr;
};

class TestClass : public App::ResourceClass
{
public:
    TestClass() : App::ResourceClass("Test Document", "tst two", true) {}

    App::Resource* create(const StringTemplate<char>& path) override
    {
        const std::string text = path.c_str();
        if (text.find("fail") != std::string::npos) {
            error = "broken file";
            return nullptr;
        }
        if (text.find("throw") != std::string::npos)
            throw Except::IO::ParameterFault("thrown text");
        const StringTemplate<char> base =
            path.length() ? App::baseNameOf(path) : StringTemplate<char>("new_test");
        auto* resource = new TestResource(App::uniqueResourceName(base), this);
        resource->wanders = text.find("wander") != std::string::npos;
        resource->breaksHalfway = text.find("halfway") != std::string::npos;
        resource->windowless = text.find("windowless") != std::string::npos;
        return resource;
    }
    StringTemplate<char> errorText() override { return error; }

    StringTemplate<char> error;
};

class ShellTest : public EngineTesting::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        CLI::interpretor().reset();
        App::defineShellCommands();
        App::resourceClasses = {&documents};
        documents.registerExtensions();
        App::classByExtension.set("script", nullptr);
        folder = std::filesystem::temp_directory_path() /
                 ("vestrel_shell_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        Engine::console().history.clear();
    }
    void TearDown() override
    {
        App::unloadAll();
        CLI::interpretor().reset();
        App::classByExtension.clear();
        App::resourceClasses.clear();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        EngineTest::TearDown();
    }

    // Writes a file below the temporary folder and returns its full path.
    std::string write(const std::string& name, const std::string& text = "")
    {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The console lines printed since the last call, with the temporary folder written as "<dir>".
    std::vector<std::string> printed()
    {
        std::vector<std::string> lines;
        Engine::ConsoleWindow& console = Engine::console();
        for (unsigned i = 0; i < console.history.count(); ++i) {
            std::string line = console.history[i].c_str();
            for (std::size_t at; (at = line.find(folder.string())) != std::string::npos;)
                line.replace(at, folder.string().size(), "<dir>");
            lines.push_back(line);
        }
        console.history.clear();
        return lines;
    }
    std::string focusPath() const { return "/" + std::string(CLI::interpretor().focus->path().c_str()); }
    // The document loaded from the file, named name by its load, while the window system refuses every GL
    // context (as a driver without memory for one does): it is unloaded with one line naming it and the
    // reason. Loaded while contexts are granted and hidden, it is shown again while they are refused, by
    // "show", by a "/load" of its file and by "show" once more: each time it stays as it is, without its
    // window, with one line saying why; once contexts are granted, "show" brings its window back.
    void expectRefusedWindowsNamed(const std::string& file, const std::string& name)
    {
        const std::string reason = "its window could not be opened (every GL context refused)";
        const auto registered = [&] {
            App::Resource* resource = nullptr;
            App::resourceByName.query(name.c_str(), resource);
            App::Resource* byFile = nullptr;
            App::resourceByFile.query(file.c_str(), byFile);
            EXPECT_EQ(byFile, resource);
            EXPECT_EQ(CLI::interpretor().root.folders.find(name.c_str()) != nullptr, resource != nullptr);
            return resource;
        };
        const auto once = [](const std::vector<std::string>& lines, const std::string& line) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << testing::PrintToString(lines);
        };
        fake->refuseContexts(true);
        App::loadResource(file.c_str());
        once(printed(), "'" + name + "' unloaded: " + reason);
        EXPECT_EQ(registered(), nullptr);

        fake->refuseContexts(false);
        App::loadResource(file.c_str());
        App::Resource* document = registered();
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->created);
        App::executeLine(("/" + name + "/hide").c_str());
        EXPECT_FALSE(document->created);
        printed();
        fake->refuseContexts(true);
        for (const std::string& line : {"/" + name + "/show", "/load " + file, "/" + name + "/show"}) {
            SCOPED_TRACE(line);
            App::executeLine(line.c_str());
            once(printed(), "'" + name + "' not shown: " + reason);
            EXPECT_EQ(registered(), document);
            EXPECT_FALSE(document->created);
        }
        fake->refuseContexts(false);
        App::executeLine(("/" + name + "/show").c_str());
        EXPECT_TRUE(document->created);
        EXPECT_EQ(registered(), document);
    }
    TestResource* document(const char* name) const
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return dynamic_cast<TestResource*>(resource);
    }

    TestClass documents;
    std::filesystem::path folder;
    std::filesystem::path previous;
};

} // namespace AppTesting
