// Shader configurations: the user values and the captured light state that form a template's cache
// key, the four process-wide configuration objects, the generated lighting functions and the
// instance cache of a template.
#include "engine/gl/shader_expression.h"

#include "general/system.h"

#include "engine/gl/extensions.h"

#include <cmath>
#include <cstring>

namespace Engine::GLShader {

// ---- components --------------------------------------------------------------------------------------

Template::ConfigurationComponent::~ConfigurationComponent()
{
    if (System::terminating)
        return;
    // detach erases the configuration from this list, so the next one moves to index 0 and the
    // loop ends when the list is empty. The list belongs to this base class and therefore still
    // exists after the derived destructor has run.
    while (users.count() != 0)
        users.at(0)->detach();
}

Template::UserConfiguration::~UserConfiguration()
{
    // The map keeps pointers to the value sets attached to it, so a set has to leave that list
    // before it goes.
    if (!System::terminating && map != nullptr)
        map->attached.erase(this);
}

// Attaches the value set to a map with one value per map entry, or with a null map leaves it
// unattached with two zeros. Each path that changes the values raises version, by which
// Configuration::update notices that its key is out of date.
void Template::UserConfiguration::setMap(UserConfiguration* user, VariableMap* map, bool forced)
{
    if (map == nullptr) {
        if (user->map != nullptr)
            user->map->attached.erase(user);
        user->map = nullptr;
        // Two zeros are already the unattached state, so version stays and no key is rebuilt. The
        // two places are the fog and lighting flags that syncFlags writes.
        if (user->values.count() == 2 && user->values[0] == 0 && user->values[1] == 0)
            return;
        user->values.setSize(2);
        user->values.fill(0);
        ++user->version;
        return;
    }
    // On the same map the values are kept. Only a forced call follows a changed map size: growing
    // from 2 to 5 entries keeps values 0 and 1 and zeroes 2 to 4.
    if (user->map == map) {
        if (!forced || user->values.count() == map->count())
            return;
        const unsigned old = user->values.count();
        user->values.resizePreserveContent(map->count());
        for (unsigned i = old; i < user->values.count(); ++i)
            user->values[i] = 0;
        ++user->version;
        return;
    }
    // An index means another variable in another map, so no value is carried over. The set leaves
    // the old map's list before it joins the new one, and is thus listed in one map at a time.
    if (user->map != nullptr)
        user->map->attached.erase(user);
    map->attached.append(user);
    user->map = map;
    user->values.setSize(map->count());
    user->values.fill(0);
    ++user->version;
}

// Reads the fog, lighting and light state of the current context, so it must run after that state
// is set and before the draw that asks for a program.
void Template::RenderConfiguration::capture()
{
    lightTypes.clear();
    lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    fog = glIsEnabled(GL_FOG) == GL_TRUE;
    if (lighting) {
        // A disabled light still gets an entry, with type 0, so that the index in lightTypes
        // equals the light's number; the generated code relies on this. With lighting off the list
        // stays empty.
        for (std::int32_t i = 0; i < Extension::max_lights; ++i) {
            const GLenum light = GL_LIGHT0 + GLenum(i);
            std::int32_t type = 0;
            if (glIsEnabled(light) == GL_TRUE) {
                GLfloat position[4] = {};
                glGetLightfv(light, GL_POSITION, position);
                // A position with w = 0 is a direction, the light being infinitely far away; the
                // tolerance takes tiny w values as 0 too.
                if (std::abs(position[3]) <= 1e-6f) {
                    type = Light::Direct;
                } else {
                    GLfloat cutoff = 180;
                    glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
                    // 179.999999 is 180 in single precision: a cut-off of 180 counts as omni.
                    type = cutoff < 179.999999f ? Light::Spot : Light::Omni;
                }
            }
            lightTypes.append(static_cast<Light::Type>(type));
        }
    }
    // Raised even when nothing changed. The next update then writes the same key again, and the
    // cache still finds the same program.
    ++version;
}

// ---- configuration -----------------------------------------------------------------------------------

Template::Configuration::Configuration(UserConfiguration* user, RenderConfiguration* render, bool active)
    : user(user), render(render), active(active)
{
}

Template::Configuration::~Configuration()
{
    if (!System::terminating)
        detach();
}

// Takes the configuration out of both parts' lists and forgets them. With active false, update and
// syncFlags return at once, and dirty makes a later use build the key anew.
void Template::Configuration::detach()
{
    if (user != nullptr)
        user->users.erase(this);
    if (render != nullptr)
        render->users.erase(this);
    user = nullptr;
    render = nullptr;
    active = false;
    registered = false;
    dirty = true;
}

// Copies the captured fog and lighting flags into values 0 and 1, which makes them part of the
// key. It has to run before update, as in Template::instance, or the key would hold the flags of
// the previous state.
void Template::Configuration::syncFlags()
{
    if (!active || user == nullptr || render == nullptr || user->values.count() == 0)
        return;
    IntArray& values = user->values;
    const int fog = render->fog ? 1 : 0;
    const int lighting = render->lighting ? 1 : 0;
    // version rises only when a flag differs, so an unchanged state does not cause a rebuild. A
    // set with a single value receives the fog flag alone.
    if (values[0] != fog || (values.count() >= 2 && values[1] != lighting)) {
        values[0] = fog;
        if (values.count() >= 2)
            values[1] = lighting;
        ++user->version;
    }
}

// Rebuilds the key held in this array when a part has a new version, and tells whether it did. The
// light types come first and the user values after them: types 1, 0, 2 with values 1, 1 give 1, 0,
// 2, 1, 1.
bool Template::Configuration::update()
{
    if (!active || user == nullptr || render == nullptr)
        return false;
    if (!dirty && user->version == userVersion && render->version == renderVersion)
        return false;
    // The configuration enters the lists of its parts at its first rebuild and only once, so that
    // their destructors can detach it without meeting it twice.
    if (!registered) {
        user->users.append(this);
        render->users.append(this);
        registered = true;
    }
    const unsigned lights = render->lightTypes.count();
    setSize(lights + user->values.count());
    for (unsigned i = 0; i < lights; ++i)
        (*this)[i] = static_cast<int>(render->lightTypes.begin()[i]);
    for (unsigned i = 0; i < user->values.count(); ++i)
        (*this)[lights + i] = user->values[i];
    // The versions are stored after the copy, so the next call returns early until one of the
    // parts changes again.
    dirty = false;
    userVersion = user->version;
    renderVersion = render->version;
    return true;
}

// ---- the four global objects -------------------------------------------------------------------------

namespace {

// Built together on first use, in this order; destroyed in the reverse order.
struct TGlobals
{
    // The map comes first because it must go last: the user values erase themselves from its list
    // when they are destroyed.
    Template::VariableMap map;
    Template::UserConfiguration user;
    Template::RenderConfiguration render;
    // Holds pointers to the two members above and is destroyed before them, so it can still leave
    // their lists.
    Template::Configuration configuration{&user, &render, true};

    TGlobals() { Template::UserConfiguration::setMap(&user, &map, true); }
};

TGlobals& globals()
{
    // Built at the first call, which makes the objects usable from the constructors of other
    // static objects, whatever the order of the source files.
    static TGlobals objects;
    return objects;
}

} // namespace

// Asking for one of the four objects builds them all.
Template::VariableMap& Template::globalMap()
{
    return globals().map;
}

Template::UserConfiguration& Template::globalUserConfiguration()
{
    return globals().user;
}

Template::RenderConfiguration& Template::globalRenderConfiguration()
{
    return globals().render;
}

Template::Configuration& Template::globalConfiguration()
{
    return globals().configuration;
}

// ---- template construction and the instance cache ----------------------------------------------------

bool Template::Key::operator==(const Key& other) const
{
    // The lengths are compared first, so memcmp never reads past the shorter key. Two empty keys
    // are equal without a look at their data pointers.
    return count() == other.count() &&
           (count() == 0 || std::memcmp(data(), other.data(), sizeof(int) * count()) == 0);
}

unsigned Template::KeyHash::hash(const Key& key)
{
    // Hashes the bytes of the values, the same bytes that operator== compares, so equal keys get
    // equal hashes.
    return StdHash::hash(static_cast<unsigned>(key.count() * sizeof(int)), key.data());
}

// A new template starts with its own map and values but shares the captured light state with all
// others. Asking for that state here completes the global objects before this constructor ends, so
// a static template is destroyed before them.
Template::Template()
    : activeMap(&ownMap), ownConfiguration(&ownUser, &globalRenderConfiguration(), true),
      activeConfiguration(&ownConfiguration)
{
    resetLog();
    UserConfiguration::setMap(&ownUser, &ownMap, true);
}

Template::~Template()
{
    cache.clear();
}

// Turns the active configuration into a key, returns the program cached under it, or generates,
// links and caches a new one. Null means that the configuration lacks a part or that linking
// failed. A failed link is not cached, so the next call tries again.
Instance* Template::instance()
{
    Configuration& configuration = *activeConfiguration;
    configuration.syncFlags();
    // Messages of earlier calls go here, so whoever wants them has to read the log before the next
    // call.
    if (log->length() != 0)
        resetLog();
    if (configuration.user == nullptr || configuration.render == nullptr)
        return nullptr;
    // With lighting the key holds light types and user values, otherwise the user values alone.
    // The fog and lighting flags are in both, since syncFlags has already written them.
    if (lighting)
        configuration.update();
    const IntArray& values =
        lighting ? static_cast<const IntArray&>(configuration) : configuration.user->values;
    // The look-up key keeps its block while the key length stays, so a cache hit allocates nothing.
    Key& key = lookupKey;
    key.setSize(values.count());
    if (values.count() != 0)
        std::memcpy(key.data(), values.data(), sizeof(int) * values.count());
    Instance* cached = nullptr;
    if (cache.query(key, cached))
        return cached;

    StringTemplate<char> sources[4];
    // The order must match the source arguments of link below: shared, vertex, fragment, geometry.
    const RootBlock* const roots[] = {&shared, &vertex, &fragment, &geometry};
    for (unsigned i = 0; i < 4; ++i) {
        StringBuffer text;
        roots[i]->generateLighting(text, *configuration.render, *configuration.user);
        sources[i] = text.toString();
    }
    // Linked in a local object first, so that the cache receives an entry only after success.
    Instance built;
    const bool linked = built.link(sources[0], sources[1], sources[2], sources[3], inputPrimitive,
                                   outputPrimitive, verticesOut);
    // Taken before the result is tested, so the messages of a failed link reach the template's log
    // too.
    log->append(built.takeLog());
    if (!linked)
        return nullptr;
    Instance* entry = cache.insert(key, new Instance);
    built.moveTo(*entry);

    // The initialisers switch programs with raw calls: the installed record stays as it is.
    const GLhandleARB previous = glGetHandle(GL_PROGRAM_OBJECT_ARB);
    // glUniform calls act on the program in use, so the new one is installed for the loop and the
    // previous one put back after it. A cache hit skips this, because a program keeps its uniform
    // values.
    glUseProgramObject(entry->program());
    for (const TUniformInit& init : uniformInits) {
        const GLint location = glGetUniformLocation(entry->program(), init.name.c_str());
        // A name has no location when the linked program does not use it, which is no error here.
        if (location == -1)
            continue;
        // Samplers accept only the integer call; glUniform1f on one is an OpenGL error.
        if (init.type == 0)
            glUniform1i(location, init.value);
        else
            glUniform1f(location, static_cast<GLfloat>(init.value));
    }
    glUseProgramObject(previous);
    return entry;
}

// ---- generated lighting ------------------------------------------------------------------------------

namespace {

// The colour terms of one light slot: D, S and A of the lighting formula.
struct TColourTerms
{
    // GLSL expressions in which '#' marks the slot number. They are pasted into the block's text
    // before appendSlot runs, so their marks are replaced along with the others.
    const char* diffuse;
    const char* specular;
    const char* ambient;
};

// Copies the text piece by piece and writes the slot at each mark: gl_LightSource[#].position with
// slot 3 becomes gl_LightSource[3].position. The text can therefore hold no '#' of its own, such
// as a preprocessor line.
void appendSlot(StringBuffer& output, const char* text, unsigned slot)
{
    for (const char* at = text;;) {
        const char* mark = std::strchr(at, '#');
        if (mark == nullptr) {
            output.append(at);
            return;
        }
        output.append(StringTemplate<char>(static_cast<unsigned>(mark - at), at));
        output.appendNumber(slot);
        at = mark + 1;
    }
}

// One light slot's contribution to `result`; '#' stands for the slot number.
void appendLightBlock(StringBuffer& output, unsigned type, unsigned slot, const TColourTerms& terms)
{
    const StringTemplate<char> D(terms.diffuse), S(terms.specular), A(terms.ambient);
    // Reads the distance d, which the block that includes this line must have declared before it.
    const StringTemplate<char> attenuation =
        "\t\tfloat attenuation = "
        "1.0/(gl_LightSource[#].constantAttenuation+gl_LightSource[#].linearAttenuation*d"
        "+gl_LightSource[#].quadraticAttenuation*d*d);\n";
    StringTemplate<char> body;
    // A directional light's position is itself the direction to the light, so there is no distance
    // and no attenuation.
    if (type == 1) {
        body = "\t{\n\t\tvec3 L = gl_LightSource[#].position.xyz;\n"
               "\t\tresult += max(dot(normal,L),0.0)*" +
               D +
               ";\n"
               "\t\tif (gl_FrontMaterial.shininess > 0.0)\n"
               "\t\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)*" +
               S +
               "*fresnel;\n"
               "\t\tresult += " +
               A + ";\n\t}\n";
    } else if (type == 2) {
        // d is measured before L is divided by it; the attenuation needs the true distance and the
        // dot products need the unit vector.
        body = "\t{\n\t\tvec3 L = gl_LightSource[#].position.xyz-position;\n"
               "\t\tfloat d = length(L);\n\t\tL /= d;\n" +
               attenuation + "\t\tresult += max(dot(normal,L),0.0)*" + D +
               "*attenuation;\n"
               "\t\tif (gl_FrontMaterial.shininess > 0.0)\n"
               "\t\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)*" +
               S +
               "*attenuation*fresnel;\n"
               "\t\tresult += " +
               A + "*attenuation;\n\t}\n";
    } else {
        // L runs from the surface to the light, hence the minus sign: g is positive in front of
        // the light. The signs of g and lambert do not depend on the length of L, so the square
        // root is spent only on lit points. Dividing by d afterwards gives the cosines: 5 units
        // straight ahead with a unit spot direction, g is 5 and becomes 1.
        body = "\t{\n\t\tvec3 L = gl_LightSource[#].position.xyz-position;\n"
               "\t\tfloat g = -dot(gl_LightSource[#].spotDirection,L);\n"
               "\t\tif (g > 0.0) {\n"
               "\t\t\tfloat lambert = dot(normal,L);\n"
               "\t\t\tif (lambert > 0.0) {\n"
               "\t\t\t\tfloat d = length(L);\n"
               "\t\t\t\tL /= d;\n\t\t\t\tg /= d;\n\t\t\t\tlambert /= d;\n"
               "\t\t" +
               attenuation +
               "\t\t\t\tfloat cone = pow(g,gl_LightSource[#].spotExponent)*attenuation;\n"
               "\t\t\t\tlambert *= cone;\n"
               "\t\t\t\tif (gl_FrontMaterial.shininess > 0.0)\n"
               "\t\t\t\t\tresult += "
               "pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)*cone*fresnel*" +
               S +
               ";\n"
               "\t\t\t\tresult += lambert*" +
               D +
               ";\n"
               "\t\t\t\tresult += attenuation*" +
               A +
               ";\n"
               "\t\t\t}\n\t\t}\n\t}\n";
    }
    appendSlot(output, body.c_str(), slot);
}

void appendShadeFunction(StringBuffer& output, const char* header,
                         const Template::RenderConfiguration& render, const TColourTerms& terms)
{
    output.newLine();
    output.append(header);
    output.append("\n{\n");
    // Without lighting the function returns white, which leaves the texture colour unchanged when
    // the shader multiplies the two.
    if (!render.lighting) {
        output.append(" return vec4(1.0);\n");
    } else {
        // fresnel is 0.5 where the normal points along the z axis and 1 where it is at right
        // angles to it. It scales both the shininess exponent and the strength of the highlight.
        output.append("\tvec3 result = vec3(0.0);\n\tfloat fresnel = 1.0-abs(normal.z)*0.5;\n");
        // Slots of type 0 add no code. With lighting on but no light enabled the result is thus
        // black with alpha 1.
        for (unsigned slot = 0; slot < render.lightTypes.count(); ++slot)
            if (render.lightTypes.begin()[slot] != 0)
                appendLightBlock(output, static_cast<unsigned>(render.lightTypes.begin()[slot]), slot, terms);
        output.append("\treturn vec4(result,1.0);\n");
    }
    output.append("}\n\n");
}

// Takes the light's index as a run-time argument, whereas the blocks in shade have their slot
// written in. It sums vec4 products, so alpha is added up along with the colour.
const char* const spotLightFunction =
    "vec4 spotLight(int index, vec3 position, vec3 normal, vec3 reflected)\n"
    "{\n"
    "\tvec4 result = vec4(0.0);\n"
    "\tfloat fresnel = 1.0-abs(normal.z)*0.5;\n"
    "\tvec3 L = gl_LightSource[index].position.xyz-position;\n"
    "\tfloat g = -dot(gl_LightSource[index].spotDirection,L);\n"
    "\tif (g > 0.0) {\n"
    "\t\tfloat lambert = dot(normal,L);\n"
    "\t\tif (lambert > 0.0) {\n"
    "\t\t\tfloat d = length(L);\n"
    "\t\t\tL /= d;\n"
    "\t\t\tg /= d;\n"
    "\t\t\tlambert /= d;\n"
    "\t\t\tfloat attenuation = 1.0/(gl_LightSource[index].constantAttenuation"
    "+gl_LightSource[index].linearAttenuation*d+gl_LightSource[index].quadraticAttenuation*d*d);\n"
    "\t\t\tfloat cone = pow(g,gl_LightSource[index].spotExponent)*attenuation;\n"
    "\t\t\tlambert *= cone;\n"
    "\t\t\tif (gl_FrontMaterial.shininess > 0.0)\n"
    "\t\t\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)*cone*fresnel"
    "*gl_FrontLightProduct[index].specular;\n"
    "\t\t\tresult += lambert*gl_FrontLightProduct[index].diffuse;\n"
    "\t\t\tresult += attenuation*gl_FrontLightProduct[index].ambient;\n"
    "\t\t}\n"
    "\t}\n"
    "\treturn result;\n"
    "}\n\n";

// position is not read; the parameter gives the three light functions the same signature.
const char* const directLightFunction =
    "vec4 directLight(int index, vec3 position, vec3 normal, vec3 reflected)\n"
    "{\n"
    "\tvec4 result = vec4(0.0);\n"
    "\tfloat fresnel = 1.0-abs(normal.z)*0.5;\n"
    "\tvec3 L = gl_LightSource[index].position.xyz;\n"
    "\tresult += max(dot(normal,L),0.0)*gl_FrontLightProduct[index].diffuse;\n"
    "\tif (gl_FrontMaterial.shininess > 0.0)\n"
    "\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)"
    "*gl_FrontLightProduct[index].specular*fresnel;\n"
    "\tresult += gl_FrontLightProduct[index].ambient;\n"
    "\treturn result;\n"
    "}\n\n";

const char* const omniLightFunction =
    "vec4 omniLight(int index, vec3 position, vec3 normal, vec3 reflected)\n"
    "{\n"
    "\tvec4 result = vec4(0.0);\n"
    "\tfloat fresnel = 1.0-abs(normal.z)*0.5;\n"
    "\tvec3 L = gl_LightSource[index].position.xyz-position;\n"
    "\tfloat d = length(L);\n"
    "\tL /= d;\n"
    "\tfloat attenuation = 1.0/(gl_LightSource[index].constantAttenuation"
    "+gl_LightSource[index].linearAttenuation*d+gl_LightSource[index].quadraticAttenuation*d*d);\n"
    "\tresult += max(dot(normal,L),0.0)*gl_FrontLightProduct[index].diffuse*attenuation;\n"
    "\tif (gl_FrontMaterial.shininess > 0.0)\n"
    "\t\tresult += pow(max(dot(reflected,L),0.0),gl_FrontMaterial.shininess*fresnel)"
    "*gl_FrontLightProduct[index].specular*attenuation*fresnel;\n"
    "\tresult += gl_FrontLightProduct[index].ambient*attenuation;\n"
    "\treturn result;\n"
    "}\n\n";

} // namespace

// Writes the functions that the block uses ahead of its own text, because GLSL requires a function
// to be declared before it is called. Shade functions depend on the captured lights, while the
// three single-light functions are fixed text.
void Template::RootBlock::generateLighting(StringBuffer& output, const RenderConfiguration& render,
                                           const UserConfiguration& user) const
{
    if (usesShade)
        appendShadeFunction(output, "vec4 shade(vec3 position, vec3 normal, vec3 reflected)", render,
                            {"gl_FrontLightProduct[#].diffuse.rgb", "gl_FrontLightProduct[#].specular.rgb",
                             "gl_FrontLightProduct[#].ambient.rgb"});
    // Here the caller passes the material colours, so the terms multiply them with the light's own
    // colours instead of reading gl_FrontLightProduct, which already contains the material.
    if (usesCustomShade)
        appendShadeFunction(output,
                            "vec4 customShade(vec3 position, vec3 normal, vec3 reflected, vec3 ambient, vec3 "
                            "diffuse, vec3 specular)",
                            render,
                            {"gl_LightSource[#].diffuse.rgb*diffuse",
                             "gl_LightSource[#].specular.rgb*specular",
                             "gl_LightSource[#].ambient.rgb*ambient"});
    if (usesSpotLight)
        output.append(spotLightFunction);
    if (usesDirectLight)
        output.append(directLightFunction);
    if (usesOmniLight)
        output.append(omniLightFunction);
    generate(output, user.values, render.lightTypes, 0, 0);
}

} // namespace Engine::GLShader
