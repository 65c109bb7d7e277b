// Shader configurations without GL: user values and their variable map, the flags and the key,
// a destroyed template leaving the shared map clean, and the generated lighting text.
#include "engine/gl/shader_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Engine::GLShader::IntArray;
using Engine::GLShader::Template;

// Drives shader configurations through attaching, changing and detaching, and checks the generated
// lighting text as plain strings. A variable map fixes how many user values there are, render
// flags are copied into the first two of them, and update joins light types and user values into
// the key. The step table runs on one shared set of objects, so each step starts from the state
// the previous one left. Further tests destroy components while others still refer to them, and
// the last ones generate fragment text for given light types.
std::vector<int> asVector(const IntArray& array)
{
    // A count of 0 gives an empty vector, which is how the early steps state that no key has been
    // built yet.
    return std::vector<int>(array.data(), array.data() + array.count());
}

TEST(ShaderConfiguration, StepsKeepValuesVersionsAndKeyInStep)
{
    // Locals are destroyed in reverse order, so the configuration goes before the user and render
    // parts it points to, and the map goes last.
    Template::VariableMap map;
    Template::UserConfiguration user;
    Template::RenderConfiguration render;
    Template::Configuration configuration(&user, &render, true);

    struct TStep
    {
        const char* name;
        std::function<bool()> action; // the answer of update where the step runs it
        // Expected user values after the step: fog first, lighting second, then one for each
        // further name in the map.
        std::vector<int> values;
        unsigned userVersion;
        // Expected key after the step. An empty one also means that the answer of the action is
        // not checked.
        std::vector<int> key;
    };
    // The order is part of the test. Versions are running totals, so inserting or moving a step
    // that changes something shifts the expected numbers of the later ones.
    const TStep steps[] = {
        {"attach",
         [&] {
             Template::UserConfiguration::setMap(&user, &map, false);
             return false;
         },
         {0, 0},
         2,
         {}},
        {"same map unforced",
         [&] {
             Template::UserConfiguration::setMap(&user, &map, false);
             return false;
         },
         {0, 0},
         2,
         {}},
        {"new name",
         [&] {
             // Defining the name extends the map; updateConfigurations then gives the attached
             // user configuration a third value of 0 and raises its version from 2 to 3.
             map.define("detail");
             map.updateConfigurations();
             return false;
         },
         {0, 0, 0},
         3,
         {}},
        {"no change",
         [&] {
             map.updateConfigurations();
             return false;
         },
         {0, 0, 0},
         3,
         {}},
        {"flags",
         [&] {
             // Two flags change but syncFlags raises the user version once, from 3 to 4.
             render.fog = true;
             render.lighting = true;
             configuration.syncFlags();
             return false;
         },
         {1, 1, 0},
         4,
         {}},
        {"flags unchanged",
         [&] {
             configuration.syncFlags();
             return false;
         },
         {1, 1, 0},
         4,
         {}},
        {"first update",
         [&] {
             // The key is the light types followed by the user values: Direct, Spot and 0 give 1,
             // 3, 0, and the values 1, 1, 0 come after them.
             render.lightTypes.append(Engine::Light::Direct);
             render.lightTypes.append(Engine::Light::Spot);
             render.lightTypes.append(Engine::Light::Type(0));
             // The types were appended straight to the array, so the version that marks the change
             // is raised by hand.
             ++render.version;
             return configuration.update();
         },
         {1, 1, 0},
         4,
         {1, 3, 0, 1, 1, 0}},
        {"update without change", [&] { return !configuration.update(); }, {1, 1, 0}, 4, {1, 3, 0, 1, 1, 0}},
        {"user value changes",
         [&] {
             // Slot 2 belongs to the name detail, whose map index is 3 because indices start at 1.
             // The new value shows up as the last number of the key.
             user.values[2] = 7;
             ++user.version;
             return configuration.update();
         },
         {1, 1, 7},
         5,
         {1, 3, 0, 1, 1, 7}},
        {"detach",
         [&] {
             // Without a map the values fall back to the two for fog and lighting. The key keeps
             // its old six numbers because update is not called here.
             Template::UserConfiguration::setMap(&user, nullptr, false);
             return true;
         },
         {0, 0},
         6,
         {1, 3, 0, 1, 1, 7}},
        {"detach again",
         [&] {
             // Detaching what is already detached changes nothing, so the version stays at 6.
             Template::UserConfiguration::setMap(&user, nullptr, false);
             return true;
         },
         {0, 0},
         6,
         {1, 3, 0, 1, 1, 7}},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        const bool answer = step.action();
        if (!step.key.empty()) {
            EXPECT_TRUE(answer);
        }
        EXPECT_EQ(asVector(user.values), step.values);
        EXPECT_EQ(user.version, step.userVersion);
        // The configuration is itself passed as the integer array, and its contents are the key.
        EXPECT_EQ(asVector(configuration), step.key);
    }
}

TEST(ShaderConfiguration, DestroyedComponentsDetachTheirConfigurations)
{
    // Declared outside the inner scope so that it outlives both components and can be updated once
    // more after they are gone.
    Template::Configuration configuration(nullptr, nullptr, true);
    {
        Template::UserConfiguration user;
        // Held by pointer so that it can be destroyed while the user part is still alive.
        auto render = std::make_unique<Template::RenderConfiguration>();
        configuration.user = &user;
        configuration.render = render.get();
        EXPECT_TRUE(configuration.update());
        EXPECT_TRUE(configuration.registered);
        // Losing one component detaches both: the user pointer is cleared as well although that
        // object still exists, and the configuration becomes inactive and dirty.
        render.reset();
        EXPECT_EQ(configuration.user, nullptr);
        EXPECT_EQ(configuration.render, nullptr);
        EXPECT_FALSE(configuration.active);
        EXPECT_TRUE(configuration.dirty);
    }
    // With neither component there is nothing to build a key from, and update answers false
    // instead of following a pointer.
    EXPECT_FALSE(configuration.update());
}

// A template set up the way the material binding sets it up: the shared map and configuration.
std::unique_ptr<Template> sharedTemplate(const char* text)
{
    auto shader = std::make_unique<Template>();
    shader->setActiveMap(&Template::globalMap());
    // Must run before the shared configuration is made active, since it reaches the template's own
    // user part through the configuration active at this moment.
    Template::UserConfiguration::setMap(shader->getActiveConfiguration()->user, &Template::globalMap(), true);
    shader->setActiveConfiguration(&Template::globalConfiguration());
    // Loading comes last, so that names in the conditions are defined in the shared map.
    shader->load(Template::splitSections(text));
    return shader;
}

TEST(ShaderConfiguration, ADeletedTemplateLeavesNothingInTheSharedMap)
{
    auto first = sharedTemplate("[vertex]\n#if fog\nx\n#endif");
    ASSERT_TRUE(first->isLoaded());
    // The template's own user configuration was attached to the shared map. A pointer to it left
    // there would be followed when the next new variable updates the attached configurations.
    first.reset();
    // A new variable makes the shared map bring every attached user configuration up to date.
    auto second = sharedTemplate("[vertex]\n#if configurationTestVariable\nx\n#endif");
    ASSERT_TRUE(second->isLoaded());
    const unsigned count = Template::globalMap().count();
    // At least fog, lighting and the new variable. The map is shared by the whole process, so
    // other tests may have added names.
    EXPECT_GE(count, 3u);
    EXPECT_EQ(Template::globalUserConfiguration().values.count(), count);
    EXPECT_EQ(Template::globalConfiguration().user, &Template::globalUserConfiguration());
}

// Returns the fragment text generated for a list of light types. The position in the list is the
// light's index in the shader, and the type decides which block is written for it.
std::string lighting(const char* section, bool on, std::initializer_list<unsigned> lights)
{
    Template shader;
    shader.load(Template::splitSections(section));
    Template::RenderConfiguration render;
    render.lighting = on;
    for (unsigned type : lights)
        render.lightTypes.append(static_cast<Engine::Light::Type>(type));
    // No map is attached, so the result depends on the section, the lighting flag and the light
    // types.
    Template::UserConfiguration user;
    StringBuffer output;
    shader.fragment.generateLighting(output, render, user);
    return output.toString().c_str();
}

TEST(ShaderLighting, GeneratesShadeForTheActiveLights)
{
    // With lighting off, shade still has to exist for the call in the source, and it returns
    // white.
    EXPECT_EQ(lighting("[fragment]\nc = shade(p,n,r);", false, {}),
              "\nvec4 shade(vec3 position, vec3 normal, vec3 reflected)\n{\n return vec4(1.0);\n}\n\n\nc = "
              "shade(p,n,r);\n");
    // Type 0 in the first place writes no block, yet the direct light keeps index 1: indices
    // follow the list position, not the number of active lights.
    EXPECT_EQ(lighting("[fragment]\nshade", true, {0, 1}),
              "\nvec4 shade(vec3 position, vec3 normal, vec3 reflected)\n{\n"
              "\tvec3 result = vec3(0.0);\n"
              "\tfloat fresnel = 1.0-abs(normal.z)*0.5;\n"
              "\t{\n"
              "\t\tvec3 L = gl_LightSource[1].position.xyz;\n"
              "\t\tresult += max(dot(normal,L),0.0)*gl_FrontLightProduct[1].diffuse.rgb;\n"
              "\t\tif (gl_FrontMaterial.shininess > 0.0)\n"
              "\t\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)"
              "*gl_FrontLightProduct[1].specular.rgb*fresnel;\n"
              "\t\tresult += gl_FrontLightProduct[1].ambient.rgb;\n"
              "\t}\n"
              "\treturn vec4(result,1.0);\n"
              "}\n\n\nshade\n");
    // Omni, spot and direct at indices 0, 1 and 2. The omni light works with the vector and
    // distance to the fragment, the spot adds its direction, and the direct light uses its
    // position as the direction.
    const std::string three = lighting("[fragment]\nshade", true, {2, 3, 1});
    EXPECT_NE(three.find("gl_LightSource[0].position.xyz-position;\n\t\tfloat d = length(L);"),
              std::string::npos);
    EXPECT_NE(three.find("float g = -dot(gl_LightSource[1].spotDirection,L);"), std::string::npos);
    EXPECT_NE(three.find("vec3 L = gl_LightSource[2].position.xyz;\n"), std::string::npos);
    // customShade receives the material colours as parameters, so it multiplies them with the
    // light's own colour instead of the precomputed light product.
    const std::string custom = lighting("[fragment]\ncustomShade", true, {2});
    EXPECT_NE(custom.find(
                  "vec4 customShade(vec3 position, vec3 normal, vec3 reflected, vec3 ambient, vec3 diffuse, "
                  "vec3 specular)\n{\n"),
              std::string::npos);
    EXPECT_NE(custom.find("*gl_LightSource[0].diffuse.rgb*diffuse*attenuation;"), std::string::npos);
    // The source names just customShade, so shade is not generated.
    EXPECT_EQ(custom.find("vec4 shade("), std::string::npos);
}

TEST(ShaderLighting, LibraryFunctionsComeInTheirOrder)
{
    // The source names the functions in another order than the expected one, so the result cannot
    // simply follow the source.
    const std::string text = lighting("[fragment]\nomniLight directLight spotLight", true, {});
    const std::size_t spot =
        text.find("vec4 spotLight(int index, vec3 position, vec3 normal, vec3 reflected)\n");
    const std::size_t direct =
        text.find("vec4 directLight(int index, vec3 position, vec3 normal, vec3 reflected)\n");
    const std::size_t omni =
        text.find("vec4 omniLight(int index, vec3 position, vec3 normal, vec3 reflected)\n");
    // A missing text gives npos, the largest value. The two comparisons therefore also prove that
    // direct was found, while omni needs its own check below.
    ASSERT_NE(spot, std::string::npos);
    EXPECT_LT(spot, direct);
    EXPECT_LT(direct, omni);
    EXPECT_NE(omni, std::string::npos);
    EXPECT_NE(text.find("}\n\n\nomniLight directLight spotLight\n"), std::string::npos);
}

} // namespace
