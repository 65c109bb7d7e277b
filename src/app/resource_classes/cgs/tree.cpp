// The console tree of a CGS document: the root commands, the object folders and the material folders
// with their bound variables, texture layers and render objects, and the material commands.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/field_variables.h"
#include "general/assertion.h"
#include "string/convert.h"
#include "string/name64.h"

namespace App {

namespace {

// A material or layer field whose set is drawn only after the scene was embedded again, since the
// scenery copies colours and layers when it embeds.
template <typename T, unsigned N> class MaterialFieldRef : public VectorRef<T, N>
{
public:
    // The field pointer is borrowed and leads into a material or layer, so the variable must be
    // gone before that storage is. The document is kept here, as the step after a set is done by
    // this class and not by the base.
    MaterialFieldRef(const StringTemplate<char>& name, T* field, CGSFile* document)
        : VectorRef<T, N>(name, field, nullptr), document(document)
    {
    }

    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override
    {
        // The base has to write the field before reembed copies it to the scenery. reembed also
        // runs after a refused value; the result tells only whether the value was taken.
        const bool accepted = VectorRef<T, N>::set(component, value);
        document->reembed();
        return accepted;
    }
    bool set(const StringTemplate<char>& value) override
    {
        const bool accepted = VectorRef<T, N>::set(value);
        document->reembed();
        return accepted;
    }

    CGSFile* document;
};

// The variable lands in the folder in focus, so the caller must have entered the material's or
// layer's folder. The field is the first of N adjacent values: "ambient" passes the address of x
// with N = 3 to reach y and z too.
template <typename T, unsigned N> void defineField(CGSFile* document, const char* name, T* field)
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineVariable(cli.focus, std::make_unique<MaterialFieldRef<T, N>>(name, field, document));
}

// Object folder names are tried with these many suffixes before the fallback name is.
constexpr unsigned maxNameSuffixes = 1000;

// Creates the folder below the focus under the name, else under the name with the first decimal suffix
// that works (at most maxNameSuffixes); the name used, or the empty text when none worked.
StringTemplate<char> enterNumberedFolder(const StringTemplate<char>& name)
{
    CLI::Interpretor& cli = CLI::interpretor();
    // A created folder is also entered, so a caller that gets a name back owes one focusParent,
    // while the empty text means the focus has not moved. With "door" taken, the names tried next
    // are "door0", "door1" and so on up to "door999".
    if (cli.createFolder(name))
        return name;
    for (unsigned suffix = 0; suffix < maxNameSuffixes; ++suffix) {
        const StringTemplate<char> numbered = name + StringTemplate<char>(suffix);
        if (cli.createFolder(numbered))
            return numbered;
    }
    return {};
}

// Whether the name is one folder step that creates a folder of exactly that name.
bool isPlainFolderName(const StringTemplate<char>& name)
{
    if (!name.length() || name == "." || name == ".." || name == "~" || name == "-")
        return false;
    // folderName has replaced slashes before it asks, but the target names of render objects come
    // here unchanged, and a slash would make them a path of several steps.
    for (unsigned i = 0; i < name.length(); ++i)
        if (name[i] == '/' || name[i] == '\\')
            return false;
    return true;
}

const char* codecName(unsigned codec)
{
    switch (codec) {
    case 0:
        return "uncompressed";
    case 1:
        return "sector-compressed";
    case 2:
        return "bz2";
    case 3:
        return "png";
    default:
        return "unknown compression";
    }
}

// "'name': Kind(w*h*channels)[faces] {codec}" of the layer's texture, or "<none>".
StringTemplate<char> textureText(const CGS::TLayer& layer)
{
    const CGS::TextureA* texture = layer.texture;
    // Eight bytes are the least a face needs, as bytes 4 to 7 are read below: two side exponents,
    // the channels and the flags.
    if (!texture || !texture->faces.count() || texture->faces[0].count() < 8)
        return "<none>";
    const CGS::TextureA::Face& face = texture->faces[0];
    // Bit 7 tells normal maps from colour, bit 6 then world space from tangent space, and the low
    // six bits choose the codec. So 0xC2 reads as WorldSpaceNormalMap with bz2, and 0x03 as Color
    // with png.
    const unsigned flags = face[7];
    const char* kind = !(flags & 0x80u)  ? "Color"
                       : (flags & 0x40u) ? "WorldSpaceNormalMap"
                                         : "TangentSpaceNormalMap";
    // Sides are stored as exponents, 9 standing for 512. The mask keeps the shift below the width
    // of a 32-bit value, beyond which its result is undefined.
    return "'" + name64ToString(texture->name) + "': " + kind + "(" +
           StringTemplate<char>(1u << (face[4] & 31u)) + "*" + StringTemplate<char>(1u << (face[5] & 31u)) +
           "*" + StringTemplate<char>(unsigned(face[6])) + ")[" +
           StringTemplate<char>(texture->faces.count()) + "] {" + codecName(flags & 0x3Fu) + "}";
}

} // namespace

StringTemplate<char> CGSFile::folderName(const StringTemplate<char>& name, const char* fallback)
{
    // "front door/left" becomes "front_door_left"; an empty name or a step such as ".." gives the
    // fallback. Different names can end up equal, as "a b" and "a_b" do, so the tree builders add
    // suffixes.
    StringTemplate<char> result = name;
    for (unsigned i = 0; i < result.length(); ++i)
        if (result[i] == ' ' || result[i] == '/' || result[i] == '\\')
            result[i] = '_';
    if (!isPlainFolderName(result))
        return fallback;
    return result;
}

void CGSFile::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    // The focus must be the document's folder on entry; it is remembered for the checks below.
    tree_folder = cli.focus;
    // Entities and wheel names are emptied before the objects are walked again. The entities are
    // brought up to date at the very end, once the folders stand, and only then is the dirty flag
    // cleared.
    dropEntities();
    wheel_names.clear();
    importClassDef();
    if (cli.createFolder("objects")) {
        defineObjectDeletion();
        for (unsigned i = 0; i < geometry.object_field.count(); ++i)
            createObjectTree("objects", geometry.object_field[i]);
        cli.focusParent();
    }
    // A builder that left the focus elsewhere would make the commands below land in the wrong
    // folder, so this ends the build.
    if (cli.focus != tree_folder)
        VESTREL_FATAL(("tree creation error. should be in '" + tree_folder->path() + "' but is in '" +
                       cli.focus->path() + "'")
                          .c_str());
    cli.defineCommand(
        "exportTo filename", [this](const StringTemplate<char>& file) { exportToCall(file); },
        CLI::Completion::files);
    cli.defineCommand(
        "saveTo filename", [this](const StringTemplate<char>& file) { saveAsCall(file); },
        CLI::Completion::files);
    cli.defineCommand(
        "saveAs filename", [this](const StringTemplate<char>& file) { saveAsCall(file); },
        CLI::Completion::files);
    cli.defineCommand("save", [this] { saveCall(); });
    createAnimatorTree();
    defineTransformTree();
    createConnectorTree();
    createMaterialTree();
    if (cli.focus != tree_folder)
        VESTREL_FATAL("tree creation error");
    updateEntities();
    entitiesDirty = false;
}

void CGSFile::createObjectTree(const StringTemplate<char>& keyPath, Object& object)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* outer = cli.focus;
    // A suffix goes into the folder name and the key only; object.name stays as it is, unlike the
    // name of a material.
    StringTemplate<char> name = enterNumberedFolder(folderName(object.name, "unnamend"));
    if (!name.length())
        name = enterNumberedFolder("unnamend");
    // No folder was entered, so there is no focusParent to make up for. The object and its whole
    // subtree then have neither folder nor key.
    if (!name.length())
        return;
    // The key is built from the folder names really used, such as "objects/body/door0". Both
    // directions are recorded, key to object and object to key, and both hold plain pointers to
    // objects in the geometry.
    const StringTemplate<char> key = keyPath + "/" + name;
    object_map.set(key, &object);
    object_keys[&object] = key;
    cli.defineCommand(
        "makeWheel name [contraction_extend]",
        "Creates a new wheel, based on the proportions of the local object. The operation will attempt to "
        "detect the wheel orientation, radius and width, and include any other objects that reside within "
        "the occupied space.\nThe local object must not be part of any wheel, as it will be moved into an "
        "applicable wheel object, for animation purposes. Rotation and suspension animations will be added "
        "automatically.\nIf contraction_extend is not specified, then this operation will try to guess an "
        "appropriate contraction extend.",
        [this](const StringTemplate<char>& name, const StringTemplate<char>& extend) {
            makeWheelCall(name, extend);
        });
    cli.defineCommand("relax", "Attempts to relax the triangle proportions of this object.",
                      [this](const StringTemplate<char>& iterations) { relax(iterations); });
    cli.defineCommand("ease", "Experimental.", [this] { easeCall(); });
    createObjectContents(object);
    // Passing the key down makes each child's key extend its parent's. Every call returns with the
    // focus where it found it, which the check below confirms.
    for (unsigned i = 0; i < object.child_field.count(); ++i)
        createObjectTree(key, object.child_field[i]);
    cli.focusParent();
    if (cli.focus != outer)
        VESTREL_FATAL(
            ("tree creation error. was in " + outer->path() + ". is now in " + cli.focus->path()).c_str());
}

void CGSFile::createMaterialTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!cli.createFolder("materials"))
        return;
    cli.defineCommand("downSampleTextures", [this] { downSampleTexturesCall(); });
    cli.defineCommand("limitTextureExponent exponent=9",
                      [this](const StringTemplate<char>& exponent) { limitTextureExponentCall(exponent); });
    cli.defineCommand("maxTextureExponent", [this] { maxTextureExponentCall(); });
    cli.defineCommand("discardUntextured", [this] { discardUntexturedCall(); });
    cli.defineCommand(
        "delete component", [this](const StringTemplate<char>& name) { deleteMaterialCall(name); },
        CLI::Completion::folders);
    cli.defineCommand(
        "rename component name",
        [this](const StringTemplate<char>& name, const StringTemplate<char>& newName) {
            renameMaterialCall(name, newName);
        },
        CLI::Completion::folders);
    // The map points into material_field, so it is filled anew from the array as it now stands.
    material_map.clear();
    for (unsigned i = 0; i < geometry.material_field.count(); ++i) {
        Material& material = geometry.material_field[i];
        const StringTemplate<char> base = folderName(material.name, "material");
        // The map knows the names given so far, so three materials called "paint" become "paint",
        // "paint0" and "paint1". The loop ends because each suffix gives a new name and the map is
        // finite.
        StringTemplate<char> name = base;
        Material* held = nullptr;
        for (unsigned suffix = 0; material_map.query(name, held); ++suffix)
            name = base + StringTemplate<char>(suffix);
        // Written back so that material, map key and folder share one name. This changes the
        // document: "red paint" is called "red_paint" from here on.
        material.name = name;
        material_map.set(name, &material);
        createMaterialFolder(material, name);
    }
    cli.focusParent();
}

void CGSFile::createMaterialFolder(Material& material, const StringTemplate<char>& name)
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!cli.createFolder(name))
        return;
    CGS::MaterialInfo& info = material.info;
    defineField<float, 3>(this, "ambient", &info.ambient.x);
    defineField<float, 3>(this, "diffuse", &info.diffuse.x);
    defineField<float, 3>(this, "specular", &info.specular.x);
    defineField<float, 3>(this, "emission", &info.emission.x);
    defineField<float, 1>(this, "shininess", &info.shininess);
    defineField<float, 1>(this, "alpha_threshold", &info.alphaThreshold);
    defineField<bool, 1>(this, "alpha_test", &info.alphaTest);
    cli.defineCommand("addCube filename", [this](const StringTemplate<char>& file) { addCubeCall(file); });
    cli.defineCommand("eraseCubes", [this] { eraseCubesCall(); });
    // The folder's name is the material's name, as createMaterialTree made them equal, so the
    // command needs no pointer to the material.
    cli.defineCommand("rename name", [this](const StringTemplate<char>& newName) {
        renameMaterialCall(CLI::interpretor().executingFolder->name, newName);
    });
    // Inside a material folder, delete, show and hide change nothing; they only print where the
    // working command is found.
    cli.defineCommand("delete component", [] {
        consolePrint("A material is deleted with 'delete component' in its document's folder 'materials'");
    });
    cli.defineCommand("show component", [this] {
        consolePrint("Use 'show component' in '" + folderPath() + "' to show the document");
    });
    cli.defineCommand("hide component", [this] {
        consolePrint("Use 'hide component' in '" + folderPath() + "' to hide the document");
    });
    cli.defineCommand("count component detail(0-n)",
                      [this](const StringTemplate<char>& component, const StringTemplate<char>& detail) {
                          countMaterialCall(component, detail);
                      });
    // The variables below point into layer_field, so the folders have to be built again when that
    // array is replaced. A refused folder was not entered, hence the continue past focusParent.
    for (unsigned j = 0; j < info.layer_field.count(); ++j) {
        if (!cli.createFolder("layer" + StringTemplate<char>(j)))
            continue;
        CGS::TLayer& layer = info.layer_field[j];
        defineField<unsigned, 1>(this, "combiner", &layer.combiner);
        defineField<bool, 1>(this, "mirror_map", &layer.mirror_map);
        defineField<bool, 1>(this, "clamp_x", &layer.clamp_x);
        defineField<bool, 1>(this, "clamp_y", &layer.clamp_y);
        createLayerTree(layer);
        cli.focusParent();
    }
    for (unsigned j = 0; j < material.object_field.count(); ++j) {
        const StringTemplate<char>& target = material.object_field[j].targetName;
        // The target name is used as it stands and no suffix is tried; a render object whose name
        // is not plain or is refused gets no folder and so no count command.
        if (!isPlainFolderName(target) || !cli.createFolder(target))
            continue;
        cli.defineCommand("count component", [this](const StringTemplate<char>& component) {
            countRenderObjectCall(component);
        });
        cli.focusParent();
    }
    cli.focusParent();
}

void CGSFile::createLayerTree(CGS::TLayer& layer)
{
    CLI::Interpretor& cli = CLI::interpretor();
    // The text is composed once, so it describes the texture as it was when the folder was built
    // and does not follow later changes.
    cli.setString("texture", textureText(layer), CLI::Protection::noUnset | CLI::Protection::noAssign, false);
    cli.defineCommand(
        "exportTexture filename", [this](const StringTemplate<char>& file) { exportTextureCall(file); },
        CLI::Completion::folders);
    cli.defineCommand(
        "replaceTexture filename", [this](const StringTemplate<char>& file) { replaceTextureCall(file); },
        CLI::Completion::folders);
}

// ---- material commands ------------------------------------------------------------------------------

void CGSFile::rebuildMaterialTree(const StringTemplate<char>& focusPath)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* document = rootFolder;
    if (!document)
        return;
    try {
        const StringTemplate<char> materials = folderPath() + "/materials";
        // The old folders go first: their variables point into the materials, and the name
        // "materials" has to be free for createMaterialTree.
        CLI::Folder::erase(cli.lookupFolder(materials));
        {
            // createMaterialTree builds below the focus, so the document's folder is put there.
            // The inner block ends this scope before changeFolder picks the final focus.
            const CLI::FocusScope inDocument(cli, document);
            createMaterialTree();
        }
        if (cli.changeFolder(focusPath))
            return;
        // The old focus may be gone, so its path is cut at one slash after another until a folder
        // is found: "/doc/materials/red/layer0" tries "/doc/materials/red", then "/doc/materials".
        // The bound i > 1 leaves out the leading slash, which would give an empty path.
        CLI::Folder* parent = nullptr;
        for (unsigned i = focusPath.length(); i > 1 && !parent; --i)
            if (focusPath[i - 1] == '/')
                parent = cli.lookupFolder(StringTemplate<char>(i - 1, focusPath.c_str()));
        if (!parent || !cli.changeFolder("/" + parent->path()))
            cli.changeFolder(materials);
    } catch (const std::bad_alloc&) {
        // The folders go until the whole tree is built again, the focus going back with them.
        holdAtPath(focusPath);
    }
}

void CGSFile::deleteMaterialCall(const StringTemplate<char>& name)
{
    Material* doomed = findMaterial(name);
    if (!doomed) {
        consolePrint("'" + name + "' is no material");
        return;
    }
    CLI::Interpretor& cli = CLI::interpretor();
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    // Allocated before anything changes, so running out of memory here leaves the document as it
    // was. A material was found, so the count is at least 1 and does not wrap.
    Array<Material, Strategy::Adopt> kept(geometry.material_field.count() - 1);
    // From here nothing needs memory until the materials are in place; their folders name them again.
    material_map.clear();
    releaseInstance();
    unsigned next = 0;
    // Compared by address, and the order is kept: from a, b and c without b, kept[0] takes a and
    // kept[1] takes c.
    for (unsigned i = 0; i < geometry.material_field.count(); ++i)
        if (&geometry.material_field[i] != doomed)
            kept[next++].adopt(geometry.material_field[i]);
    geometry.material_field.adoptData(kept);
    rebuildInstance();
    // Drawn once the folders name the materials again: the focus picks what is drawn at full strength.
    refreshMaterialFolders(focusPath);
    renderNow();
}

void CGSFile::renameMaterialCall(const StringTemplate<char>& name, const StringTemplate<char>& newName)
{
    Material* material = findMaterial(name);
    if (!material) {
        consolePrint("'" + name + "' is no material");
        return;
    }
    // The same rule createMaterialTree applies to names, so building the folders again does not
    // alter the new name. An empty name becomes "material".
    const StringTemplate<char> wanted = folderName(newName, "material");
    Material* holder = nullptr;
    if (material_map.query(wanted, holder) && holder != material) {
        consolePrint("Material name '" + wanted + "' is already in use");
        return;
    }
    CLI::Interpretor& cli = CLI::interpretor();
    StringTemplate<char> focusPath = "/" + cli.focus->path();
    const StringTemplate<char> oldFolder = folderPath() + "/materials/" + name;
    // A focus inside the renamed folder moves along: with red renamed to blue,
    // "/doc/materials/red/layer0" keeps its tail "/layer0" and becomes
    // "/doc/materials/blue/layer0". The added slash keeps a neighbour such as "red2" from
    // matching.
    if (focusPath == oldFolder || focusPath.beginsWith(oldFolder + "/"))
        focusPath = folderPath() + "/materials/" + wanted + (focusPath.c_str() + oldFolder.length());
    material->name = wanted;
    refreshMaterialFolders(focusPath);
}

// True says only that a component was named, not that anything was located; callers still have to
// test at.material or at.render_object.
bool CGSFile::locateCounted(const StringTemplate<char>& component, TLocation& at)
{
    if (!component.length() || component == "?") {
        consolePrint("Please specify what to count");
        consolePrint("Available components are 'vertices', 'faces', 'quads', and 'triangles'");
        return false;
    }
    locate(CLI::interpretor().executingFolder, at);
    return true;
}

void CGSFile::countMaterialCall(const StringTemplate<char>& component, const StringTemplate<char>& detail)
{
    TLocation at;
    if (!locateCounted(component, at) || !at.material)
        return;
    const Material& material = *at.material;
    // Without a number in detail the totals over the whole material are printed. Vertices are
    // counted for the whole material in either case.
    unsigned level = 0;
    const bool perLevel = convert(detail.c_str(), level);
    // Both counts are worked out before the call, so callers pass 0 for the level count when no
    // level was given.
    const auto count = [&](const char* what, unsigned all, unsigned onLevel) {
        if (perLevel)
            consolePrint(StringTemplate<char>(what) + " on layer " + StringTemplate<char>(level) + ": " +
                         StringTemplate<char>(onLevel));
        else
            consolePrint(StringTemplate<char>(what) + ": " + StringTemplate<char>(all));
    };
    if (component == "vertices")
        consolePrint("vertices: " + StringTemplate<char>(material.countVertices()));
    else if (component == "triangles")
        count("triangles", material.countTriangles(), perLevel ? material.countTriangles(level) : 0);
    else if (component == "faces")
        count("faces", material.countFaces(), perLevel ? material.countFaces(level) : 0);
    else if (component == "quads")
        count("quads", material.countQuads(), perLevel ? material.countQuads(level) : 0);
    else
        consolePrint("Component not supported: '" + component + "'");
}

void CGSFile::countRenderObjectCall(const StringTemplate<char>& component)
{
    TLocation at;
    if (!locateCounted(component, at) || !at.render_object)
        return;
    // The object stores triangles and quads apart, and a quad counts as two triangles but one
    // face: 10 triangles and 4 quads print as 18 triangles, 14 faces and 4 quads.
    const RenderObject& object = *at.render_object;
    if (component == "vertices")
        consolePrint("vertices: " + StringTemplate<char>(object.vpool.vcnt));
    else if (component == "triangles")
        consolePrint("triangles: " + StringTemplate<char>(object.triangles + 2 * object.quads));
    else if (component == "faces")
        consolePrint("faces: " + StringTemplate<char>(object.triangles + object.quads));
    else if (component == "quads")
        consolePrint("quads: " + StringTemplate<char>(object.quads));
    else
        consolePrint("Component not supported: '" + component + "'");
}

} // namespace App
