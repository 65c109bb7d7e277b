// The scenery's texture table: retrieval with decoding and upload on first use, discarding by
// reference count, and the trace log's line writer shared by the scenery's parts.
#include "engine/scenery/texture_table.h"

#include "engine/renderer/material.h"
#include "engine/scenery/scenery_trace.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "image/compressed_image.h"
#include "string/name64.h"

#include <cerrno>
#include <cstdio>

namespace Engine {

LogFile* sceneryLog = nullptr;

namespace SceneryTrace {

StringTemplate<char> address(const void* pointer)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return StringTemplate<char>(digits);
}

void write(unsigned line, const char* prefix, const char* name, const StringTemplate<char>& message)
{
    StringTemplate<char> text = SceneryTrace::text("engine/scenery.tpl(", line, ") <", prefix, name, ">: ");
    text += message;
    text += "\r\n";
    sceneryLog->write(text);
}

} // namespace SceneryTrace

namespace {

constexpr const char* tableName = "Engine::TextureTable<class Engine::OpenGL>::";

void deleteEntry(std::unique_ptr<ReferencedTexture<OpenGL>>& entry)
{
    // The GL texture's own destructor forgets its name; the table frees it.
    entry->release();
    entry.reset();
}

// A layer samples the target its texture was made on: an image one pixel high is a 1D texture, which a
// layer that takes it for 2D would sample as no texture at all. A layer left disabled, or a texture
// without a GL name, keeps what the material said.
void sampleAsMade(const ReferencedTexture<OpenGL>& entry, MaterialLayer& layer)
{
    if (layer.enabled && entry.handle != 0)
        layer.dimension = entry.dimension();
}

} // namespace

ReferencedTexture<OpenGL>* TextureTable<OpenGL>::find(const CGS::TextureA* texture) const
{
    const auto found = entries.find(texture);
    return found == entries.end() ? nullptr : found->second.get();
}

ReferencedTexture<OpenGL>* TextureTable<OpenGL>::obtain(TextureTable& table, CGS::TextureA* texture)
{
    // The entry is made before its slot, so that a failed allocation leaves no empty slot behind.
    if (Entry* found = table.find(texture))
        return found;
    auto made = std::make_unique<Entry>();
    Entry* entry = made.get();
    table.entries.emplace(texture, std::move(made));
    return entry;
}

bool TextureTable<OpenGL>::retrieve(CGS::TextureA* texture, Reference& reference, TextureTable& table,
                                    MaterialLayer& layer)
{
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "attempting to retrieve texture 0x",
                          SceneryTrace::address(texture));
    if (!texture) {
        reference = Reference();
        return false;
    }
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "retrieving texture '", name64ToString(texture->name), "'");
    if (texture->faces.isEmpty()) {
        reference = Reference();
        return false;
    }
    if (Entry* found = table.find(texture)) {
        VESTREL_SCENERY_TRACE(tableName, "retrieve", "found. linking to host and returning.");
        ++found->count;
        reference = Reference(found);
        layer.role = found->kind;
        sampleAsMade(*found, layer);
        return true;
    }
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "lookup failed - creating");
    Entry* entry = nullptr;
    try {
        entry = obtain(table, texture);
    } catch (const std::bad_alloc&) {
        throw TextureAllocationFailure(texture->name);
    }
    VESTREL_ASSERT_NOT_NULL(entry);
    entry->count = 1;
    // An allocation that fails, ours or OpenGL's, leaves no entry behind, or one without a GL name for
    // a table that leaves the texture out.
    const auto failForLackOfMemory = [&] {
        if (table.leavesOutWithoutMemory) {
            try {
                table.refusals.push_back({texture, texture->name, "out of memory"});
                table.leftOut = true;
                entry->release();
                VESTREL_SCENERY_TRACE(tableName, "retrieve", "left out for lack of memory");
                return;
            } catch (const std::bad_alloc&) {
                // Not even the refusal can be kept: the retrieval fails as for any other table.
            }
        }
        const auto found = table.entries.find(texture);
        deleteEntry(found->second);
        table.entries.erase(found);
        throw TextureAllocationFailure(texture->name);
    };
    try {
        make(*texture, *entry, layer, table);
    } catch (const std::bad_alloc&) {
        failForLackOfMemory();
    } catch (const Except::Renderer::TextureTransfer::GeneralFault&) {
        // The only fault make passes on: OpenGL out of memory.
        failForLackOfMemory();
    }
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "returning...");
    reference = Reference(entry);
    sampleAsMade(*entry, layer);
    return true;
}

void TextureTable<OpenGL>::make(const CGS::TextureA& texture, Entry& entry, MaterialLayer& layer,
                                TextureTable& table)
{
    const unsigned faceCount = texture.faces.count() == 6 ? 6 : 1;
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "faces set to ", faceCount, ". extracting...");
    std::unique_ptr<GenericImage> images[6];
    bool failed = false;
    for (unsigned i = 0; i < faceCount; ++i) {
        const CGS::TextureA::Face& face = texture.faces[i];
        VESTREL_SCENERY_TRACE(tableName, "retrieve", "extracting face ", i, " (", face.count(), " bytes)");
        images[i].reset(decompressImage(face.data(), face.count()));
        if (images[i]) {
            VESTREL_SCENERY_TRACE(tableName, "retrieve", "extracted (", images[i]->width(), "x",
                                  images[i]->height(), "x", unsigned(images[i]->channels()), ")");
        } else {
            VESTREL_SCENERY_TRACE(tableName, "retrieve", "extraction failed (", imageCodecError, ")");
            failed = true;
        }
    }
    VESTREL_SCENERY_TRACE(tableName, "retrieve", "extracted. sending data to interface...");
    // What OpenGL refuses for the faces themselves costs only the texture: like one that cannot be
    // decoded it keeps no GL name and leaves kind and role as they were. Lack of memory is passed on.
    const auto refuse = [&](const Except::Exception& fault) {
        entry.release();
        VESTREL_SCENERY_TRACE(tableName, "retrieve", "upload refused (", fault.message(), ")");
        table.refusals.push_back({&texture, texture.name, fault.message()});
    };
    if (failed) {
        entry.release();
    } else {
        const unsigned kind = static_cast<unsigned>(images[0]->contentKind());
        try {
            if (faceCount == 1) {
                entry.load(images[0]->data(), images[0]->width(), images[0]->height(), images[0]->channels(),
                           1.0f, 3);
            } else {
                const GenericImage* const faces[6] = {images[0].get(), images[1].get(), images[2].get(),
                                                      images[3].get(), images[4].get(), images[5].get()};
                entry.loadCube(faces, 3);
            }
            entry.kind = kind;
            layer.role = kind;
        } catch (const Except::Renderer::TextureTransfer::ParameterFault& fault) {
            refuse(fault);
        } catch (const Except::Renderer::TextureTransfer::GeneralFault& fault) {
            if (fault.systemError() == ENOMEM)
                throw;
            refuse(fault);
        }
    }
    if (entry.handle != 0) {
        VESTREL_SCENERY_TRACE(tableName, "retrieve", "loaded (dimension #", entry.dimension(),
                              "). cleaning up...");
    } else {
        VESTREL_SCENERY_TRACE(tableName, "retrieve", "failed to load. cleaning up...");
    }
    for (std::unique_ptr<GenericImage>& image : images)
        image.reset();
}

void TextureTable<OpenGL>::discard(CGS::TextureA* texture, TextureTable& table)
{
    if (!texture)
        return;
    const auto found = table.entries.find(texture);
    if (found == table.entries.end()) {
        if (texture->name != 0)
            VESTREL_FATAL("trying to erase non-allocated texture");
        return;
    }
    if (--found->second->count == 0) {
        deleteEntry(found->second);
        table.entries.erase(found);
    }
}

void TextureTable<OpenGL>::clear()
{
    for (auto& [texture, entry] : entries)
        deleteEntry(entry);
    entries.clear();
    refusals.clear();
    leftOut = false;
}

} // namespace Engine
