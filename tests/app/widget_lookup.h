#pragma once
// Reaching a page's widgets the way the page names them: by type and object name.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace folvio::testing {

// The one child of root of type T with that object name. Throws (failing the test there)
// when there is none or more than one.
template <typename T>
T* named(const QObject& root, const char* name)
{
    const QList<T*> found = root.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1)
        throw std::runtime_error(std::to_string(found.size()) + " widgets named " + name);
    return found.first();
}

}  // namespace folvio::testing
