/*
 * Looks up registered component types, and the fields and operations within them, and returns
 * pointers into the registry's own records, with null for an unknown name or type.
 */
#include "engine/core/Registry.h"

namespace Engine::Core
{

const FieldInfo* TypeInfo::FindField(std::string_view name) const
{
    // A linear scan in registration order, so the first of two fields with the same name is found.
    for (auto& f : Fields)
        if (f.Name == name)
            return &f;
    return nullptr;
}

const OperationInfo* TypeInfo::FindOperation(std::string_view name) const
{
    for (auto& op : Operations)
        if (op.Name == name)
            return &op;
    return nullptr;
}

void Detail::WrongReference(const std::string& wanted, const Component& got)
{
    // The message asks the component for its object's path, so the component must be attached to
    // one.
    throw InvalidCastException("A " + got.TypeName() + " on " + got.Object().Path() + " is not a " + wanted +
                               ".");
}

ComponentRegistry& ComponentRegistry::Instance()
{
    static ComponentRegistry registry;
    return registry;
}

const TypeInfo* ComponentRegistry::Find(std::string_view name) const
{
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : it->second.get();
}

const TypeInfo* ComponentRegistry::Find(std::type_index type) const
{
    auto it = _byType.find(type);
    return it == _byType.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::Names() const
{
    std::vector<std::string> names;
    for (auto& [name, info] : _byName)
        names.push_back(name);
    return names;
}

} // namespace Engine::Core
