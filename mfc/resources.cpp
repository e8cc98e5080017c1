/*
 * Holds one current resource module in a function-local static and finds dialogs, strings and
 * icons in it by a linear search on their ids. With no module set, every lookup gives nullptr. The
 * module is stored as a pointer, not copied, so it must outlive its use; CString::LoadString reads
 * strings through the same lookup.
 */
#include "mfc/resources.h"

#include "mfc/cstring.h"

namespace orvo::mfc {
namespace {

const ResourceModule*& current_module() {
    static const ResourceModule* module = nullptr;
    return module;
}

// The first entry with the id wins when ids repeat.
template <class Resource> const Resource* find_by_id(std::span<const Resource> table, UINT id) {
    for (const Resource& resource : table)
        if (resource.id == id) return &resource;
    return nullptr;
}

} // namespace

void set_resource_module(const ResourceModule* module) {
    current_module() = module;
}

const ResourceModule* resource_module() {
    return current_module();
}

const DialogTemplate* find_dialog_template(UINT id) {
    const ResourceModule* module = current_module();
    return module ? find_by_id(module->dialogs, id) : nullptr;
}

const char* find_string(UINT id) {
    const ResourceModule* module = current_module();
    const StringResource* entry = module ? find_by_id(module->strings, id) : nullptr;
    return entry ? entry->text : nullptr;
}

const IconResource* find_icon(UINT id) {
    const ResourceModule* module = current_module();
    return module ? find_by_id(module->icons, id) : nullptr;
}

} // namespace orvo::mfc

// A missing id empties the string and returns FALSE.
BOOL CString::LoadString(UINT id) {
    const char* text = orvo::mfc::find_string(id);
    m_Text = text ? text : "";
    return text != nullptr;
}
