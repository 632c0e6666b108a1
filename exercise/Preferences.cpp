// The musician's settings kept between runs, in one INI file.
#include "exercise/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <variant>

namespace exercise {

namespace {

using Member = std::variant<QString Preferences::*, bool Preferences::*>;

struct Field {
    const char* key; ///< the key in the file, as earlier versions wrote it
    Member member;
};

// The keys keep their French names: a user may read and edit the file.
const Field kFields[] = {
    {"son/sortie_midi", &Preferences::midiOutput},
    {"son/banque_de_sons", &Preferences::soundfont},
    {"son/pilote_audio", &Preferences::audioDriver},
    {"son/entree", &Preferences::audioInput},
    {"exercices/tous_les_exercices", &Preferences::allExercises},
    {"chant/reference_tenue", &Preferences::singReferenceHeld},
};

// QSettings' INI file gives back every value as text: a value that does not read as the
// field's kind leaves the default, rather than a "maybe" read as false or 0.
bool read(const QVariant& value, QString& out)
{
    out = value.toString();
    return true;
}

bool read(const QVariant& value, bool& out)
{
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        out = true;
    else if (text == QLatin1String("false") || text == QLatin1String("0"))
        out = false;
    else
        return false;
    return true;
}

} // namespace

QString preferencesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("sonavire/sonavire.conf"));
}

Preferences loadPreferences(const QString& path)
{
    Preferences preferences;
    if (!QFileInfo(path).isFile())
        return preferences;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return preferences;
    for (const Field& field : kFields) {
        const QVariant value = file.value(QString::fromLatin1(field.key));
        if (!value.isValid())
            continue;
        std::visit(
            [&](auto member) {
                auto parsed = preferences.*member;
                if (read(value, parsed))
                    preferences.*member = parsed;
            },
            field.member);
    }
    return preferences;
}

bool savePreferences(const Preferences& preferences, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    for (const Field& field : kFields)
        std::visit([&](auto member) { file.setValue(QString::fromLatin1(field.key), preferences.*member); },
                   field.member);
    file.sync();
    return file.status() == QSettings::NoError;
}

// --- The daily practice's goal ------------------------------------------------------------------

namespace {

constexpr int kMostGoal = 500;
constexpr int kAnswersGoal = 20; // the default when the unit is answers

} // namespace

PracticeGoal loadPracticeGoal(const QString& path)
{
    PracticeGoal goal;
    if (!QFileInfo(path).isFile())
        return goal;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return goal;
    const QString unit = file.value(QStringLiteral("practice/goal_unit")).toString();
    bool ok = false;
    const int amount = file.value(QStringLiteral("practice/goal_amount")).toInt(&ok);
    if (unit == QLatin1String("answers"))
        goal.unit = PracticeGoal::Unit::Answers;
    if (ok && amount >= 1 && amount <= kMostGoal)
        goal.amount = amount;
    else if (goal.unit == PracticeGoal::Unit::Answers)
        goal.amount = kAnswersGoal;
    return goal;
}

bool savePracticeGoal(const PracticeGoal& goal, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("practice/goal_unit"),
                  goal.unit == PracticeGoal::Unit::Answers ? QStringLiteral("answers") : QStringLiteral("minutes"));
    file.setValue(QStringLiteral("practice/goal_amount"), goal.amount);
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace exercise
