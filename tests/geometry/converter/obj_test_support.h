// Helpers of the OBJ importer tests: a progress sink that records what it is told, and an import of a
// file with the converter's log written to a temporary folder and read back line by line.
#pragma once

#include "general/log_file.h"
#include "geometry/converter/obj_converter.h"
#include "string/name64.h"
#include "support/temporary_folder.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ObjTestSupport {

using Geometry = CGS::Geometry<CGS::StdDef>;

class RecordingSink : public Converter::ProgressCallback
{
public:
    void message(const StringTemplate<char>& text) override
    {
        messages.emplace_back(text.c_str());
        if (onMessage)
            onMessage(messages.back());
    }
    void progress(float fraction) override { progressValues.push_back(fraction); }

    std::vector<std::string> messages;
    std::vector<float> progressValues;
    std::function<void(const std::string&)> onMessage;
};

struct TImport
{
    std::unique_ptr<Geometry> geometry = std::make_unique<Geometry>();
    bool ok = false;
    std::string error;
    RecordingSink sink;
    std::vector<std::string> log;

    bool hasMessage(const std::string& text) const
    {
        for (const std::string& message : sink.messages)
            if (message == text)
                return true;
        return false;
    }
    bool hasLogLine(const std::string& text) const
    {
        for (const std::string& line : log)
            if (line == text)
                return true;
        return false;
    }
};

inline std::string fixture(const std::string& name)
{
    return std::string(VESTREL_FIXTURES) + "/obj/" + name;
}

// Imports the file through the timed read of the one converter.
inline void importFile(TImport& result, const std::string& path,
                       const std::function<void(RecordingSink&)>& prepare = {})
{
    TemporaryFolder logFolder;
    const std::string logPath = logFolder.path("cgs.log");
    {
        LogFile log(logPath.c_str());
        Converter::ObjConverter& converter = Converter::objConverter();
        converter.log = &log;
        if (prepare)
            prepare(result.sink);
        result.ok = Converter::Root::timedRead(&result.sink, converter, *result.geometry, path.c_str());
        result.error = converter.errorText().c_str();
        converter.log = nullptr;
    }
    std::ifstream stream(logPath);
    for (std::string line; std::getline(stream, line);)
        result.log.push_back(line.substr(0, 5) == "OBJ: " ? line.substr(5) : "!" + line);
}

// The 64-bit name in an object name, as text.
inline std::string objectNameText(const CGS::SubGeometryA<CGS::StdDef>& object)
{
    long long value = 0;
    std::istringstream(object.name.c_str()) >> value;
    return name64ToString(value).c_str();
}

} // namespace ObjTestSupport
