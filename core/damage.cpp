#include "core/damage.h"

#include "core/noted_files.h"

#include <QHash>

namespace folvio {

namespace {

NotedFiles& damage_log()
{
    static NotedFiles log;
    return log;
}

// The aliases of this thread: intermediate file → the input it stands for.
thread_local QHash<QString, QString> aliases;
// The innermost DamageHold of this thread, if any.
thread_local QStringList* holding = nullptr;

}  // namespace

DamageAlias::DamageAlias(const QString& intermediate, const QString& input) : intermediate_(intermediate)
{
    aliases.insert(intermediate, input);
}

DamageAlias::~DamageAlias()
{
    aliases.remove(intermediate_);
}

DamageHold::DamageHold() : outer_(holding)
{
    holding = &held_;
}

DamageHold::~DamageHold()
{
    holding = outer_;
}

void note_damaged_copy(const QString& path)
{
    const QString input = aliases.value(path, path);
    if (holding)
        holding->append(input);
    else
        damage_log().note(input);
}

DamageWatch::DamageWatch() : start_(damage_log().next()) {}

QStringList DamageWatch::damaged() const
{
    return damage_log().since(start_);
}

}  // namespace folvio
