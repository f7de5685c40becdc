/*
 * Keeps settings values in a QSettings object, converting between the store's value types and
 * QVariant in both directions. A scalar sits directly under its key and an array as a group below
 * it; a read tells them apart by whether the group's size entry exists. One mutex guards the
 * QSettings object, because its current group and array position are state that all calls share.
 * Calling flush pushes pending changes out to the file and reports whether that worked.
 */
#include "ui/qt_settings_store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace driftwell::ui {

namespace {

// QSettings itself writes an array's element count under "size", so this text must match its
// format; "value" is just the entry name used inside each element's group.
const QString kArraySizeKey = QStringLiteral("size");
const QString kArrayValueKey = QStringLiteral("value");

QString qtKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A scalar kind without a branch here stops the build at the static_assert instead of being stored
// in some unintended form.
template <typename Scalar> QVariant variantFromScalar(const Scalar& value) {
    using T = std::decay_t<Scalar>;
    if constexpr (std::is_same_v<T, std::int64_t>) {
        // On 64-bit Linux std::int64_t is long, for which QVariant has no constructor of its own;
        // the cast selects the long long one.
        return QVariant(static_cast<qlonglong>(value));
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, float> ||
                         std::is_same_v<T, double>) {
        return QVariant(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    } else {
        static_assert(std::is_same_v<T, store::SettingsBlob>);
        return QVariant(QByteArray(reinterpret_cast<const char*>(value.data()),
                                   static_cast<qsizetype>(value.size())));
    }
}

// A QVariant of one of the scalar kinds QSettings gives back; none for anything else (lists,
// invalid values, types of other programs).
std::optional<store::SettingsScalar> scalarFromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return utf8(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return store::SettingsBlob(bytes.begin(), bytes.end());
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Clamped while still unsigned: 9223372036854775808 becomes 9223372036854775807, where a
        // plain cast would turn it negative.
        const qulonglong number = value.toULongLong();
        const auto largest = static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(std::min(number, largest));
    }
    case QMetaType::Float:
        return value.toFloat();
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// SettingsValue can hold an array besides the scalar kinds, so the scalar is unwrapped and the
// value inside it moved into the wider variant.
store::SettingsValue valueFromScalar(store::SettingsScalar scalar) {
    return std::visit([](auto&& v) -> store::SettingsValue { return std::move(v); },
                      std::move(scalar));
}

} // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("com.orvanta.logcat"))) {
    // Only the user's own file counts: a system-wide file must not make a key present.
    settings_->setFallbacksEnabled(false);
}

QtSettingsStore::QtSettingsStore(const std::string& filePath)
    : settings_(
          std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::NativeFormat)) {
    settings_->setFallbacksEnabled(false);
}

// Tries the array form, then absence, then a scalar, then a native list. The array test has to
// come first: QSettings::contains is false for a key that is only a group, so a stored array would
// otherwise be reported as absent. Only a missing key gives nullopt.
std::optional<store::SettingsValue> QtSettingsStore::objectForKey(std::string_view key) const {
    const QString name = qtKey(key);
    // Held for the whole read, since beginGroup below changes how every other call on settings_
    // resolves its key.
    std::lock_guard lock(mutex_);
    if (settings_->contains(name + QLatin1Char('/') + kArraySizeKey)) {
        // The array form: "key/size" and "key/<n>/value" for n = 1...size. Only the element
        // groups that exist are visited, so a hand-edited huge size cannot stall the read.
        settings_->beginGroup(name);
        // A size that is not a number reads as 0, which lets no index through and gives an empty
        // array.
        const qlonglong size = settings_->value(kArraySizeKey).toLongLong();
        std::vector<qlonglong> indices;
        for (const QString& group : settings_->childGroups()) {
            bool ok = false;
            const qlonglong index = group.toLongLong(&ok);
            if (ok && index >= 1 && index <= size) {
                indices.push_back(index);
            }
        }
        // Sorted as numbers, because group names are texts and "10" comes before "2" in text
        // order.
        std::sort(indices.begin(), indices.end());
        store::SettingsArray array;
        for (const qlonglong index : indices) {
            const QVariant element =
                settings_->value(QString::number(index) + QLatin1Char('/') + kArrayValueKey);
            // Elements that are missing or unreadable are skipped and the rest close up: size 3
            // with only groups 1 and 3 present gives an array of two.
            if (auto scalar = scalarFromVariant(element)) {
                array.push_back(std::move(*scalar));
            }
        }
        // Without this, later calls would look up their keys below this one.
        settings_->endGroup();
        return array;
    }
    if (!settings_->contains(name)) {
        return std::nullopt;
    }
    const QVariant value = settings_->value(name);
    if (auto scalar = scalarFromVariant(value)) {
        return valueFromScalar(std::move(*scalar));
    }
    // A native list (as another writer may leave it, "a, b" in the file) reads as an array;
    // Qt's empty list is an invalid value.
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList ||
        !value.isValid()) {
        // For an invalid value toList is empty, so the result is an empty array and not nullopt.
        store::SettingsArray array;
        for (const QVariant& element : value.toList()) {
            if (auto scalar = scalarFromVariant(element)) {
                array.push_back(std::move(*scalar));
            }
        }
        return array;
    }
    // Some other type: present, but with nothing the program can read.
    return store::SettingsBlob();
}

void QtSettingsStore::setObject(std::string_view key, store::SettingsValue value) {
    const QString name = qtKey(key);
    std::lock_guard lock(mutex_);
    // Drop both forms first, so an array never mixes with an older scalar or longer array.
    settings_->remove(name);
    if (const auto* array = std::get_if<store::SettingsArray>(&value)) {
        // Giving the size up front makes QSettings write the size entry even for 0 elements, and
        // objectForKey needs that entry to recognise an empty array.
        settings_->beginWriteArray(name, static_cast<int>(array->size()));
        for (std::size_t i = 0; i < array->size(); ++i) {
            // The index counts from 0 here but from 1 in the stored key: i = 0 is written as
            // "key/1/value".
            settings_->setArrayIndex(static_cast<int>(i));
            settings_->setValue(
                kArrayValueKey,
                std::visit([](const auto& v) { return variantFromScalar(v); }, (*array)[i]));
        }
        settings_->endArray();
        return;
    }
    settings_->setValue(name, std::visit(
                                  [](const auto& v) -> QVariant {
                                      using T = std::decay_t<decltype(v)>;
                                      // The visitor has to compile for every alternative of the
                                      // variant, so the array needs a branch although it never
                                      // gets here.
                                      if constexpr (std::is_same_v<T, store::SettingsArray>) {
                                          return {}; // handled above
                                      } else {
                                          return variantFromScalar(v);
                                      }
                                  },
                                  value));
}

void QtSettingsStore::removeObjectForKey(std::string_view key) {
    const QString name = qtKey(key);
    std::lock_guard lock(mutex_);
    settings_->remove(name); // the key and everything below it: both forms
}

bool QtSettingsStore::flush(std::string* error) {
    std::lock_guard lock(mutex_);
    // Besides writing pending changes, sync picks up what other processes wrote to the file;
    // status is read afterwards to learn how that went.
    settings_->sync();
    switch (settings_->status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        if (error != nullptr) {
            *error =
                "The settings file \"" + utf8(settings_->fileName()) + "\" could not be written.";
        }
        return false;
    case QSettings::FormatError:
        if (error != nullptr) {
            *error = "The settings file \"" + utf8(settings_->fileName()) +
                     "\" is not in a readable format.";
        }
        return false;
    }
    return false;
}

std::string QtSettingsStore::filePath() const {
    std::lock_guard lock(mutex_);
    return utf8(settings_->fileName());
}

} // namespace driftwell::ui
