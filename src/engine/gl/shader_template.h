// Shader templates: one text with shared, vertex, fragment and geometry sections, include, condition
// and light-loop directives, from which one GLSL program is generated and cached per configuration of
// template variables and active light types.
#pragma once

#include "container/array.h"
#include "container/buffer.h"
#include "container/object_list.h"
#include "engine/gl/shader_instance.h"
#include "engine/renderer/renderer.h"
#include "string/str_class.h"
#include "string/string_buffer.h"
#include "string/string_tables.h"

#include <memory>

namespace Engine::GLShader {

// The folder that included files are looked up in and must stay inside: the current folder when it
// is first asked for, until a caller sets another one. Without a working folder (removed, say) it is
// empty, and no file is included.
const StringTemplate<char>& shaderFolder();
void setShaderFolder(const StringTemplate<char>& folder);

// The 1-based position of the first occurrence of the word that no letter or digit follows, or 0.
// Only the character after an occurrence is checked, so "myshade" counts as a use of "shade".
unsigned locateWord(const StringTemplate<char>& text, const char* word);

using IntArray = Array<int, Strategy::Primitive>;
// One light type per GL light slot, 0 for a disabled light.
using LightTypes = BasicBuffer<Light::Type, Strategy::Primitive>;

class Template
{
public:
    class Expression;
    class BinaryExpression;
    class SumExpression;
    class DifferenceExpression;
    class ProductExpression;
    class QuotientExpression;
    class GreaterExpression;
    class GreaterOrEqualExpression;
    class LessExpression;
    class LessOrEqualExpression;
    class EqualExpression;
    class NotEqualExpression;
    class AndExpression;
    class OrExpression;
    class NegationExpression;
    class ConstantExpression;
    class VariableExpression;
    class LightTypeExpression;
    class UserConfiguration;
    class Configuration;

    // ---- template variables -------------------------------------------------------------------------
    // The numbering of template variable names: "fog" is 1, "lighting" 2, further names from 3 upward
    // in order of first appearance.
    class VariableMap
    {
    public:
        VariableMap();
        VariableMap(const VariableMap&) = delete;
        VariableMap& operator=(const VariableMap&) = delete;
        ~VariableMap();

        // Empties the table and enters "fog" and "lighting" again.
        void reset();
        // The index of the name, entered with the next free index when it is new.
        unsigned define(const StringTemplate<char>& name);
        unsigned count() const { return table.count(); }
        // Brings every attached user configuration to the number of variables once names were added.
        void updateConfigurations();

        bool changed = true;

    private:
        friend class UserConfiguration;
        HashTable<unsigned> table;
        List::ReferenceVector<UserConfiguration> attached;
    };

    // ---- configurations -----------------------------------------------------------------------------
    // What a configuration is built from; every change of content raises the version.
    class ConfigurationComponent
    {
    public:
        ConfigurationComponent() = default;
        ConfigurationComponent(const ConfigurationComponent&) = delete;
        ConfigurationComponent& operator=(const ConfigurationComponent&) = delete;
        // Detaches every configuration that uses this component (not while the program terminates).
        virtual ~ConfigurationComponent();

        unsigned version = 1;

    private:
        friend class Configuration;
        List::ReferenceVector<Configuration> users;
    };

    // The values of the template variables, value i - 1 for the variable of index i.
    class UserConfiguration : public ConfigurationComponent
    {
    public:
        // Leaves the variable map's list (not while the program terminates).
        ~UserConfiguration() override;

        // Attaches the configuration to the map (null detaches it, leaving two zero values); the same
        // map again only resizes the values when forced.
        static void setMap(UserConfiguration* user, VariableMap* map, bool forced);

        VariableMap* map = nullptr;
        IntArray values;
    };

    // The fixed-function state a program depends on: the type of every GL light and the two flags.
    class RenderConfiguration : public ConfigurationComponent
    {
    public:
        // Reads lighting, fog and the light types from the current GL context; the version always grows.
        void capture();

        // 0 disabled, 1 direct, 2 omni, 3 spot; one per light slot, empty while lighting is off.
        Buffer<Light::Type, 8, Strategy::Primitive> lightTypes;
        bool lighting = false;
        bool fog = false;
    };

    // A combination of a user and a render configuration; the array is the cache key: the light
    // types followed by the user values.
    class Configuration : public IntArray
    {
    public:
        Configuration(UserConfiguration* user, RenderConfiguration* render, bool active);
        Configuration(const Configuration&) = delete;
        Configuration& operator=(const Configuration&) = delete;
        ~Configuration();

        // Writes the render configuration's fog and lighting into the user values 0 and 1.
        void syncFlags();
        // Rebuilds the key when a component changed; true when it did.
        bool update();
        // Both components forget this configuration.
        void detach();

        UserConfiguration* user;
        RenderConfiguration* render;
        unsigned userVersion = 0;
        unsigned renderVersion = 0;
        bool active;
        bool registered = false;
        bool dirty = false;
    };

    struct TUniformInit
    {
        StringTemplate<char> name;
        int value = 0;
        // 0 integer uniform, 1 float uniform.
        unsigned type = 0;
    };

    // ---- the block tree -----------------------------------------------------------------------------
    // One text line cut at every occurrence of its block's light-loop variable.
    class Line : public Array<StringTemplate<char>, Strategy::Swap>
    {
    public:
        void cut(const StringTemplate<char>& text, const StringTemplate<char>& variable);
        // The segments with the decimal index between each two; nothing for a line without segment.
        void write(StringBuffer& output, unsigned index) const;
    };
    using Lines = Array<Line, Strategy::Swap>;

    class Block
    {
    public:
        enum Kind : unsigned
        {
            Root = 0,
            If = 1,
            Elif = 2,
            Else = 3,
            LightLoop = 4
        };

        Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        virtual ~Block();

        // Empties the block back to a root without condition, lines or children.
        virtual void clear();
        // Writes the block's text for one configuration; t and j are the current light type and slot.
        void generate(StringBuffer& output, const IntArray& values, const LightTypes& lightTypes, unsigned t,
                      unsigned j) const;

        unsigned kind = Root;
        std::unique_ptr<Expression> condition;
        StringTemplate<char> variable;
        Lines lines;
        Lines trailingLines;
        List::Vector<Block> children;
        Block* parent = nullptr;

        void storeLines(const StringTemplate<char>* text, unsigned count);
        bool containsLightLoop() const;
    };

    class RootBlock : public Block
    {
    public:
        // The preprocessor of one section: fills this root's tree from the text. Line numbers in
        // messages are the offset plus the line's index plus 1; the offset grows by the section's
        // number of lines minus one.
        bool parse(unsigned& lineOffset, const StringTemplate<char>& text, VariableMap& map,
                   StringBuffer& log);
        // Also clears the five flags.
        void clear() override;
        // Writes the generated lighting functions the section uses, then the section's own text.
        void generateLighting(StringBuffer& output, const RenderConfiguration& render,
                              const UserConfiguration& user) const;

        bool usesShade = false;
        bool usesCustomShade = false;
        bool usesSpotLight = false;
        bool usesOmniLight = false;
        bool usesDirectLight = false;
    };

    // ---- the template -------------------------------------------------------------------------------
    struct TSections
    {
        StringTemplate<char> shared, vertex, fragment, geometry;
    };

    Template();
    Template(const Template&) = delete;
    Template& operator=(const Template&) = delete;
    ~Template();

    static TSections splitSections(const StringTemplate<char>& text);
    bool load(const TSections& sections);
    void clear();
    StringTemplate<char> takeLog();
    // Appends a line to the log (the material binding's own notes).
    void appendLog(const char* text);

    // The program of the active configuration, built on its first request; null when it fails. A
    // program the driver has no memory for raises std::bad_alloc and is not kept: the next request
    // builds it again.
    Instance* instance();
    void addUniformInit(const StringTemplate<char>& name, int value);

    void setActiveMap(VariableMap* map) { activeMap = map; }
    void setActiveConfiguration(Configuration* configuration) { activeConfiguration = configuration; }
    VariableMap* getActiveMap() const { return activeMap; }
    Configuration* getActiveConfiguration() const { return activeConfiguration; }
    bool isLoaded() const { return loaded; }
    bool usesLighting() const { return lighting; }
    unsigned cachedInstances() const { return cache.count(); }
    const RootBlock& section(unsigned index) const;

    // The four objects every material template shares, built on first use in this order.
    static VariableMap& globalMap();
    static UserConfiguration& globalUserConfiguration();
    static RenderConfiguration& globalRenderConfiguration();
    static Configuration& globalConfiguration();

    RootBlock shared, vertex, geometry, fragment;
    unsigned inputPrimitive = 4;
    unsigned outputPrimitive = 5;
    unsigned verticesOut = 12;

private:
    struct Key : IntArray
    {
        bool operator==(const Key& other) const;
    };
    struct KeyHash
    {
        static unsigned hash(const Key& key);
    };

    void resetLog();

    bool loaded = false;
    bool lighting = false;
    VariableMap ownMap;
    VariableMap* activeMap;
    UserConfiguration ownUser;
    Configuration ownConfiguration;
    Configuration* activeConfiguration;
    std::unique_ptr<StringBuffer> log;
    GenericHashContainer<Key, Instance, KeyHash, Strategy::Swap> cache;
    Key lookupKey;
    Buffer<TUniformInit, 4, Strategy::Copy> uniformInits;
};

} // namespace Engine::GLShader
