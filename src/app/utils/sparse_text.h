#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include <optional>

namespace orvale {

// An optional text for a field that is mostly unset: one pointer while unset, where std::optional<QString>
// takes four words in every object. A set text is held once and shared by copies. Reads as the optional
// does (test, *, ->, value_or, comparisons), so callers keep their spelling.
class SparseText {
public:
    SparseText() = default;
    SparseText(std::nullopt_t) {}
    SparseText(const QString& text)
        : m_text(new Held(text)) {}
    SparseText(const std::optional<QString>& text) {
        if (text)
            m_text = new Held(*text);
    }

    bool has_value() const { return m_text; }
    explicit operator bool() const { return has_value(); }
    // Only for a set text, as with the optional.
    const QString& operator*() const { return m_text->text; }
    const QString* operator->() const { return &m_text->text; }
    QString value_or(const QString& fallback) const { return m_text ? m_text->text : fallback; }
    void reset() { m_text.reset(); }

    operator std::optional<QString>() const { return m_text ? std::optional(m_text->text) : std::nullopt; }

    friend bool operator==(const SparseText& a, const SparseText& b) {
        return a.m_text == b.m_text || (a && b && *a == *b);
    }
    friend bool operator==(const SparseText& a, const std::optional<QString>& b) {
        return a ? b && *a == *b : !b;
    }
    friend bool operator==(const SparseText& a, const QString& b) { return a && *a == b; }
    friend bool operator==(const SparseText& a, std::nullopt_t) { return !a; }

private:
    struct Held : QSharedData {
        explicit Held(const QString& held)
            : text(held) {}
        const QString text;
    };
    QExplicitlySharedDataPointer<const Held> m_text;
};

} // namespace orvale
