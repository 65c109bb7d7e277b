// The first stage of the OBJ import: the file is read whole, cut into lines, and every line becomes
// parse state (positions, normals, texture coordinates, groups, smoothing groups, materials, faces).
#include "general/log_file.h"
#include "geometry/converter/obj_converter.h"
#include "geometry/triangulation.h"
#include "string/convert.h"
#include "string/name64.h"
#include "string/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace Converter {

namespace {

bool isBlank(char character)
{
    return character == ' ' || character == '\t';
}

// Cuts the next field of a text whose fields are separated by runs of blanks and TABs: the field is
// NUL-terminated in place and the cursor moves behind it. Null when no field is left.
char* nextField(char*& cursor)
{
    while (isBlank(*cursor))
        ++cursor;
    if (*cursor == '\0')
        return nullptr;
    char* field = cursor;
    while (*cursor != '\0' && !isBlank(*cursor))
        ++cursor;
    if (*cursor != '\0')
        *cursor++ = '\0';
    return field;
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool endsField(char character)
{
    return character == '\0' || isBlank(character);
}

// The run of digits at the text summed with 32-bit wrap-around, as the number reader sums them; the
// text moves behind it. False when no digit is there.
bool readDigits(const char*& text, std::uint32_t& value)
{
    if (!isDigit(*text))
        return false;
    value = 0;
    for (; isDigit(*text); ++text)
        value = value * 10 + std::uint32_t(*text - '0');
    return true;
}

// Whether the run of digits from begin to end, longer than nine digits, has a value that fits 32
// bits: without its leading zeros it has fewer than ten digits, or ten that do not pass 4294967295.
// Rare, so kept out of line: inlined, it costs the digit loop of every index a register.
[[gnu::cold, gnu::noinline]] bool longDigitsFit(const char* begin, const char* end)
{
    while (*begin == '0')
        ++begin;
    const std::ptrdiff_t length = end - begin;
    return length < 10 || (length == 10 && std::memcmp(begin, "4294967295", 10) <= 0);
}

// 10^position for the fraction digits, computed once by the number reader's own power function.
double fractionPower(unsigned position)
{
    static const std::array<double, 40> powers = [] {
        std::array<double, 40> table;
        for (unsigned i = 0; i < table.size(); ++i)
            table[i] = NumberText::powerOfTen<double>(i);
        return table;
    }();
    return position < powers.size() ? powers[position] : NumberText::powerOfTen<double>(position);
}

// A plain decimal field at the cursor (optional sign, digits, optional fraction digits, optional
// exponent with digits) in one pass, with the arithmetic of convert step by step, so the value is the
// one convert gives. The cursor moves behind the field. False, nothing moved, for any other field;
// convert then reads it.
bool readPlainFloat(char*& cursor, float& value)
{
    const char* text = cursor;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (!isDigit(*text))
        return false;
    double result = 0;
    for (; isDigit(*text); ++text)
        result = result * 10.0 + double(*text - '0');
    if (*text == '.') {
        ++text;
        if (!isDigit(*text))
            return false;
        for (unsigned position = 1; isDigit(*text); ++text, ++position)
            result += double(*text - '0') / fractionPower(position);
    }
    if (*text == 'e' || *text == 'E') {
        ++text;
        const bool negativeExponent = *text == '-';
        if (*text == '-' || *text == '+')
            ++text;
        std::uint32_t digits = 0;
        // The exponent wraps as convert's does.
        if (!readDigits(text, digits))
            return false;
        if (result != 0) {
            const std::int32_t exponent = static_cast<std::int32_t>(negativeExponent ? 0u - digits : digits);
            const std::uint32_t magnitude = exponent < 0 ? 0u - static_cast<std::uint32_t>(exponent)
                                                         : static_cast<std::uint32_t>(exponent);
            const double scale = NumberText::powerOfTen<double>(magnitude);
            result = exponent < 0 ? result * (1.0 / scale) : result * scale;
        }
    }
    if (!endsField(*text))
        return false;
    value = roundToFloat(negative ? -result : result);
    cursor += text - cursor;
    return true;
}

// A plain corner token at the cursor ("12", "-3/4", "5//-6", "7/8/9": at most three fields of an
// optional minus and digits, or empty). A number beyond 32 bits reads as unfittingIndex, which
// resolves to no entry. The cursor moves behind the token. False, nothing moved, for any other token;
// parseObjCorner then reads it.
bool readPlainCorner(char*& cursor, ObjIndex (&fields)[3])
{
    const char* text = cursor;
    for (unsigned i = 0; i < 3; ++i) {
        ObjIndex value = 0;
        if (!endsField(*text) && *text != '/') {
            const bool negative = *text == '-';
            if (negative)
                ++text;
            const char* digits = text;
            std::uint32_t magnitude = 0;
            if (!readDigits(text, magnitude))
                return false;
            // Nine digits always fit: only a longer run is looked at again.
            if (text - digits > 9 && !longDigitsFit(digits, text))
                value = unfittingIndex;
            else
                value = negative ? -ObjIndex(magnitude) : ObjIndex(magnitude);
        }
        fields[i] = value;
        if (i < 2 && *text == '/') {
            ++text;
            continue;
        }
        if (!endsField(*text))
            return false;
        for (unsigned k = i + 1; k < 3; ++k)
            fields[k] = 0;
        break;
    }
    cursor += text - cursor;
    return true;
}

// Reads up to count fields into values (missing or unconvertible ones stay 0); false for a value
// that is not finite.
template <unsigned count> bool readFloats(char* text, float (&values)[count])
{
    char* cursor = text;
    for (float& value : values)
        value = 0;
    for (unsigned i = 0; i < count; ++i) {
        while (isBlank(*cursor))
            ++cursor;
        if (!readPlainFloat(cursor, values[i])) {
            char* field = nextField(cursor);
            if (field == nullptr)
                break;
            if (!convert(field, values[i]))
                continue;
        }
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// The entries a face can name among those read so far: an entry beyond the face's 32-bit index is out
// of its reach.
struct TIndexRange
{
    explicit TIndexRange(unsigned entries)
        : count(entries), reach(std::min<ObjIndex>(entries, std::numeric_limits<int>::max()))
    {
    }
    ObjIndex count;
    ObjIndex reach;
};

// A 1-based index of the file resolved against the range: negative counts back from the latest; an
// index that names no entry in reach is a broken link (0), and 0 names none.
int resolveIndex(ObjIndex index, const TIndexRange& range, unsigned& broken)
{
    const ObjIndex resolved = index < 0 ? index + range.count + 1 : index;
    // One unsigned comparison for 1 <= resolved <= reach.
    if (std::uint64_t(resolved - 1) < std::uint64_t(range.reach))
        return static_cast<int>(resolved);
    if (index != 0)
        ++broken;
    return 0;
}

void setSubtraction(const Math::TVec3<float>& a, const Math::TVec3<float>& b, float (&out)[3])
{
    out[0] = a.x - b.x;
    out[1] = a.y - b.y;
    out[2] = a.z - b.z;
}

float dot(const float (&a)[3], const float (&b)[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

StringTemplate<char> ObjFaceGroup::nameText() const
{
    return name64ToString(name);
}

bool parseObjVector(char* text, Buffer<Math::TVec3<float>, 0, Strategy::Primitive>& buffer)
{
    float values[3];
    if (!readFloats(text, values))
        return false;
    buffer.append({values[0], values[1], values[2]});
    return true;
}

bool parseObjTexCoord(char* text, Buffer<Math::TVec2<float>, 0, Strategy::Primitive>& buffer)
{
    float values[2];
    if (!readFloats(text, values))
        return false;
    buffer.append({values[0], values[1]});
    return true;
}

void parseObjCorner(char* token, ObjIndex& position, ObjIndex& texcoord, ObjIndex& normal)
{
    ObjIndex* targets[3] = {&position, &texcoord, &normal};
    char* field = token;
    for (ObjIndex* target : targets) {
        *target = 0;
        if (field == nullptr)
            continue;
        char* slash = field;
        while (*slash != '\0' && *slash != '/')
            ++slash;
        char* next = nullptr;
        if (*slash == '/') {
            *slash = '\0';
            next = slash + 1;
        }
        int value = 0;
        if (convertFitting(field, value))
            *target = value;
        else if (convert(field, value))
            *target = unfittingIndex;
        field = next;
    }
}

TPolygonProjection polygonProjection(const float (&normal)[3])
{
    TPolygonProjection projection;
    for (unsigned i = 0; i < 3; ++i)
        projection.normal[i] = normal[i];
    float helper[3] = {std::fabs(normal[1]) + 1, normal[2], normal[0]};
    Vec::cross(helper, normal, projection.x);
    float length = Vec::length(projection.x);
    if (!(length > 1e-4f)) {
        // The helper axis lies (nearly) along the normal: take the coordinate axis of the normal's
        // smallest component instead.
        const float magnitude[3] = {std::fabs(normal[0]), std::fabs(normal[1]), std::fabs(normal[2])};
        const unsigned axis = magnitude[0] <= magnitude[1] ? (magnitude[0] <= magnitude[2] ? 0 : 2)
                                                           : (magnitude[1] <= magnitude[2] ? 1 : 2);
        helper[0] = helper[1] = helper[2] = 0;
        helper[axis] = 1;
        Vec::cross(helper, normal, projection.x);
        length = Vec::length(projection.x);
    }
    for (float& component : projection.x)
        component /= length;
    Vec::cross(normal, projection.x, projection.z);
    length = Vec::length(projection.z);
    for (float& component : projection.z)
        component /= length;
    return projection;
}

ObjConverter& objConverter()
{
    static ObjConverter converter;
    return converter;
}

bool ObjConverter::write(Geometry&, const StringTemplate<char>&)
{
    return false;
}

void ObjConverter::logLine(const StringTemplate<char>& text)
{
    if (log == nullptr)
        return;
    log->write("OBJ: ");
    log->write(text);
    log->newLine();
}

void ObjConverter::reset()
{
    positions.reset();
    normals.reset();
    texcoords.reset();
    groups.clear();
    groupTable.clear();
    groupNames.clear();
    textureNames.clear();
    outsideFiles.clear();
    materials.clear();
    materialTable.clear();
    textures.clear();
    currentGroup = nullptr;
    currentMaterial = nullptr;
    brokenVertexLinks = brokenNormalLinks = brokenTexcoordLinks = 0;
    currentSmoothing = 0;
    smoothingCount = 1;
    smoothingMap.clear();
    smoothingMap.set(0, 0);
    groupLineSeen = false;
    objectPending = false;
    pendingObject = "";
    totalFaces = 0;
    normalsGenerated = false;
    writtenVertices = 0;
}

bool ObjConverter::read(Geometry& geometry, const StringTemplate<char>& path)
{
    if (busy) {
        error = refusalText;
        return false;
    }
    busy = true;
    bool result = false;
    try {
        result = readFile(geometry, path);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to import the file";
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    busy = false;
    return result;
}

bool ObjConverter::readFile(Geometry& geometry, const StringTemplate<char>& path)
{
    // A bare file name lies in the current folder.
    const StringTemplate<char> folderPart = FileSystem::folderOf(path);
    FileSystem::Folder cursor(".");
    if (!cursor.moveTo(folderPart == path ? StringTemplate<char>(".") : folderPart)) {
        error = "Unable to move to file folder";
        return false;
    }
    folder = cursor.path();
    std::error_code folderCode;
    canonicalFolder = std::filesystem::absolute(folder.c_str(), folderCode);
    if (!folderCode)
        canonicalFolder = std::filesystem::weakly_canonical(canonicalFolder, folderCode);

    std::error_code code;
    std::FILE* file =
        std::filesystem::is_regular_file(path.c_str(), code) ? std::fopen(path.c_str(), "rb") : nullptr;
    if (file == nullptr) {
        error = "File not readable";
        return false;
    }
    message("Reading data...");
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    reset();
    // An empty file counts as unreadable.
    bool parsed = false;
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0)
        parsed = parseFile(file, std::size_t(size));
    else
        error = "File not readable";
    std::fclose(file);
    if (!parsed)
        return false;

    if (!prepareFaces(geometry))
        return false;
    writeTextures(geometry);
    writeMaterials(geometry);
    writeHulls(geometry);
    relocate(geometry);
    geometry.rootSystem.loadIdentity();
    geometry.activeRootSystem = &geometry.rootSystem;
    geometry.resetSystems();
    message("Done");
    reset();
    return true;
}

bool ObjConverter::parseFile(std::FILE* file, std::size_t size)
{
    message("Parsing");
    const std::size_t step = size / 100 > 0 ? size / 100 : 1;
    // The offset at which the quotient offset / step changes next.
    std::size_t nextReport = step;
    unsigned lineNumber = 0;
    // The file passes through a buffer that stays in the cache; a line longer than the buffer grows it.
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t held = 0;
    std::size_t bufferOffset = 0;
    bool atEnd = false;
    while (!atEnd || held > 0) {
        if (!atEnd) {
            if (held + 1 == buffer.size())
                buffer.resize(2 * buffer.size());
            const std::size_t wanted = buffer.size() - 1 - held;
            const std::size_t got = std::fread(buffer.data() + held, 1, wanted, file);
            if (got < wanted) {
                if (std::ferror(file)) {
                    error = "File not readable";
                    return false;
                }
                atEnd = true;
            }
            held += got;
        }
        char* const data = buffer.data();
        char* const end = data + held;
        *end = '\0';
        char* cursor = data;
        while (cursor < end) {
            char* lineEnd = cursor;
            while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
                ++lineEnd;
            // Wait for the rest of a line, and for the LF that may follow a CR, unless the file ended.
            if (!atEnd && (lineEnd == end || (*lineEnd == '\r' && lineEnd + 1 == end)))
                break;
            const std::size_t offset = bufferOffset + std::size_t(cursor - data);
            if (offset >= nextReport) {
                nextReport = (offset / step + 1) * step;
                sink->progress(float(offset) / float(size));
            }
            ++lineNumber;
            char* next = lineEnd;
            if (lineEnd < end) {
                const bool carriageReturn = *lineEnd == '\r';
                *lineEnd = '\0';
                ++next;
                if (carriageReturn && next < end && *next == '\n')
                    *next++ = '\0';
            }
            if (lineEnd != cursor && !parseLine(cursor, lineEnd)) {
                error = StringTemplate<char>("Invalid number in line ") + StringTemplate<char>(lineNumber);
                return false;
            }
            cursor = next;
        }
        const std::size_t used = std::size_t(cursor - data);
        std::memmove(data, cursor, held - used);
        held -= used;
        bufferOffset += used;
    }
    return true;
}

bool ObjConverter::parseLine(char* begin, char* end)
{
    const std::size_t length = std::size_t(end - begin);
    switch (begin[0]) {
    case '#':
        return true;
    case 'v':
        if (length < 4)
            return true;
        if (begin[1] == ' ')
            return parseObjVector(begin + 2, positions);
        if (begin[1] == 'n')
            return parseObjVector(begin + 3, normals);
        if (begin[1] == 't')
            return parseObjTexCoord(begin + 3, texcoords);
        return true;
    case 'f':
        if (length < 3)
            return true;
        if (objectPending) {
            objectPending = false;
            startGroup(pendingObject);
        } else if (currentGroup == nullptr) {
            startGroup("default");
        }
        parseObjFace(begin + 2, end);
        return true;
    case 'g':
        groupLineSeen = true;
        objectPending = false;
        startGroup(length > 2 ? StringTemplate<char>(begin + 2) : StringTemplate<char>());
        return true;
    case 'o':
        // Until the first "g" line an object starts a group, made at its first face.
        if (!groupLineSeen) {
            pendingObject = length > 2 ? StringTemplate<char>(begin + 2) : StringTemplate<char>();
            objectPending = true;
        }
        return true;
    case 'm':
        if (length >= 7 && std::strncmp(begin, "mtllib", 6) == 0)
            readMaterialLibrary(StringTemplate<char>(begin + 7));
        return true;
    case 's': {
        unsigned number = 0;
        // A group number beyond 32 bits is no number, as "s off" is none.
        if (length < 2 || !convertFitting(begin + 2, number))
            return true;
        unsigned index = 0;
        if (smoothingMap.query(number, index)) {
            currentSmoothing = index;
            logLine("smooth group reencountered (" + StringTemplate<char>(number) + ") - mapped to " +
                    StringTemplate<char>(index));
        } else {
            currentSmoothing = smoothingCount++;
            smoothingMap.set(number, currentSmoothing);
            logLine("smooth group not previously encountered (" + StringTemplate<char>(number) +
                    ") - mapped to " + StringTemplate<char>(currentSmoothing));
        }
        return true;
    }
    case 'u':
        // The name is trimmed like a "newmtl" name, so a trailing blank or TAB still finds it.
        if (length >= 7 && std::strncmp(begin, "usemtl", 6) == 0)
            useMaterial(StringTemplate<char>(begin + 7).trimmed());
        return true;
    default:
        return true;
    }
}

void ObjConverter::useMaterial(const StringTemplate<char>& name)
{
    ObjMaterial* material = nullptr;
    if (materialTable.query(name, material)) {
        currentMaterial = material;
        logLine("using material '" + name + "'");
    } else {
        logLine("unable to find material '" + name + "'");
    }
}

void ObjConverter::startGroup(const StringTemplate<char>& rawName)
{
    ObjFaceGroup* group = nullptr;
    if (groupTable.query(rawName, group)) {
        currentGroup = group;
        logLine("continuing existing group '" + group->nameText() + "'");
    } else {
        group = groups.appendNew();
        currentGroup = group;
        groupTable.set(rawName, group);
        StringTemplate<char> text = rawName.trimmed();
        for (unsigned i = 0; i < text.length(); ++i)
            if (text[i] == ' ')
                text[i] = '_';
        if (text.isEmpty())
            text = "unnamend";
        std::int64_t name = stringToName64(text);
        while (groupNames.isSet(name64ToString(name)))
            incrementName64(name);
        group->name = name;
        const StringTemplate<char> nameText = name64ToString(name);
        logLine("starting new group '" + nameText + "'");
        groupNames.set(nameText);
    }
    if (currentMaterial != nullptr)
        logLine("using material '" + currentMaterial->name + "'");
}

void ObjConverter::parseObjFace(char* begin, char*)
{
    if (currentMaterial == nullptr) {
        currentMaterial = materials.appendNew();
        currentMaterial->name = "nil";
    }
    corners.clear();
    const TIndexRange positionRange(positions.count());
    const TIndexRange texcoordRange(texcoords.count());
    const TIndexRange normalRange(normals.count());
    char* cursor = begin;
    int previous = 0;
    for (;;) {
        while (isBlank(*cursor))
            ++cursor;
        if (*cursor == '\0')
            break;
        ObjIndex read[3] = {0, 0, 0};
        if (!readPlainCorner(cursor, read))
            parseObjCorner(nextField(cursor), read[0], read[1], read[2]);
        const int position = resolveIndex(read[0], positionRange, brokenVertexLinks);
        const int texcoord = resolveIndex(read[1], texcoordRange, brokenTexcoordLinks);
        const int normal = resolveIndex(read[2], normalRange, brokenNormalLinks);
        // A corner needs a position; a repeated neighbour adds nothing.
        if (position == 0 || position == previous)
            continue;
        previous = position;
        const int triple[3] = {position, normal, texcoord};
        corners.append(triple, 3);
    }
    if (corners.count() % 3 != 0)
        VESTREL_FATAL(
            (StringTemplate<char>("bad buffer state (") + StringTemplate<char>(corners.count()) + ")")
                .c_str());
    const unsigned count = corners.count() / 3;
    if (count < 3) {
        message("broken face encountered (" + StringTemplate<char>(count) + " segment(s) defined)");
        return;
    }
    storePolygon(corners.begin(), count);
}

void ObjConverter::storeFace(const int* triples, const unsigned* order, unsigned count)
{
    TObjFace face{};
    for (unsigned k = 0; k < count; ++k) {
        const int* corner = triples + 3 * order[k];
        face.v[k] = corner[0];
        face.n[k] = corner[1];
        face.t[k] = corner[2];
    }
    face.smoothing = currentSmoothing;
    face.material = currentMaterial;
    currentGroup->faces.append(face);
}

void ObjConverter::storePolygon(const int* triples, unsigned count)
{
    static const unsigned identity[4] = {0, 1, 2, 3};
    if (count <= 4) {
        storeFace(triples, identity, count);
        return;
    }
    auto point = [&](unsigned k) -> const Math::TVec3<float>& {
        return positions[unsigned(triples[3 * k] - 1)];
    };
    float normal[3] = {0, 0, 0};
    for (unsigned i = 1; i + 1 < count; ++i) {
        float a[3], b[3], product[3];
        setSubtraction(point(i), point(0), a);
        setSubtraction(point(i + 1), point(0), b);
        Vec::cross(a, b, product);
        for (unsigned c = 0; c < 3; ++c)
            normal[c] += product[c];
    }
    Vec::normalize(normal);
    const TPolygonProjection projection = polygonProjection(normal);
    std::vector<Math::TVec2<float>> points(count);
    for (unsigned k = 0; k < count; ++k) {
        const float p[3] = {point(k).x, point(k).y, point(k).z};
        points[k] = {dot(p, projection.x), dot(p, projection.z)};
    }
    static ObjectMath::Mesh<TDef<float>> mesh;
    if (ObjectMath::triangulatePolygon(points.data(), count, mesh)) {
        for (const auto& triangle : mesh.triangle_field) {
            unsigned order[3];
            for (unsigned k = 0; k < 3; ++k)
                order[k] = unsigned(triangle.v[k] - mesh.vertex_field.data());
            storeFace(triples, order, 3);
        }
        return;
    }
    logLine("Warning: Triangulation failed for: (n" + Vec::toString(normal) + ") " +
            StringTemplate<char>(count));
    for (unsigned i = 1; i + 1 < count; ++i) {
        const unsigned order[3] = {0, i, i + 1};
        storeFace(triples, order, 3);
    }
}

void ObjConverter::readMaterialLibrary(const StringTemplate<char>& name)
{
    const StringTemplate<char> path = locate(folder, name.trimmed());
    if (!path.isEmpty())
        loadObjMaterialLibrary(path);
    else
        logLine("unable to locate material library '" + name.trimmed() + "'");
}

StringTemplate<char> ObjConverter::locate(const StringTemplate<char>& base, const StringTemplate<char>& name)
{
    namespace fs = std::filesystem;
    if (name.isEmpty())
        return {};
    std::string text(name.c_str());
    for (char& character : text)
        if (character == '\\')
            character = '/';
    std::error_code code;
    const fs::path relative(text);
    fs::path candidate = relative.is_absolute() ? relative : fs::path(base.c_str()) / relative;
    candidate = candidate.lexically_normal();
    if (!fs::exists(candidate, code)) {
        // Names written on systems that ignore letter case: each missing component is looked for
        // without regard to case in the folder that should hold it.
        fs::path found = candidate.root_path();
        for (const fs::path& component : candidate.relative_path()) {
            fs::path next = found / component;
            if (!fs::exists(next, code)) {
                const std::string wanted =
                    StringTemplate<char>(component.string().c_str()).toLowerCase().c_str();
                bool matched = false;
                for (const auto& entry : fs::directory_iterator(found, code)) {
                    const std::string entryName = entry.path().filename().string();
                    if (StringTemplate<char>(entryName.c_str()).toLowerCase() == wanted.c_str()) {
                        next = entry.path();
                        matched = true;
                        break;
                    }
                }
                if (!matched)
                    return {};
            }
            found = next;
        }
        candidate = found;
    }
    if (!fs::is_regular_file(candidate, code))
        return {};
    return StringTemplate<char>(candidate.string().c_str());
}

void ObjConverter::noteRead(const StringTemplate<char>& path)
{
    namespace fs = std::filesystem;
    std::error_code code;
    fs::path file = fs::absolute(fs::path(path.c_str()), code);
    if (!code)
        file = fs::weakly_canonical(file, code);
    if (!code) {
        const fs::path relative = file.lexically_relative(canonicalFolder);
        if (!relative.empty() && *relative.begin() != "..")
            return;
    }
    const StringTemplate<char> named(file.lexically_normal().string().c_str());
    if (outsideFiles.isSet(named))
        return;
    outsideFiles.set(named);
    logLine("reading '" + named + "' outside the model's folder");
    message("Warning: reading '" + named + "' outside the model's folder");
}

} // namespace Converter
