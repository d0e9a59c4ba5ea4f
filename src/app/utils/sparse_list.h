#pragma once

#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>

#include <initializer_list>

namespace orvale {

// A list for a field that is mostly empty: one pointer while empty, where a QList takes three words in every
// object. A filled list is shared by copies until one of them changes it. Reads as the list does (it
// converts to one), and changes through append, removeLast, clear and the index.
template <typename T> class SparseList {
public:
    SparseList() = default;
    SparseList(const QList<T>& items) {
        if (!items.isEmpty())
            edit() = items;
    }
    SparseList(std::initializer_list<T> items)
        : SparseList(QList<T>(items)) {}

    const QList<T>& list() const { return m_held ? m_held->items : none(); }
    operator const QList<T>&() const { return list(); }

    bool isEmpty() const { return list().isEmpty(); }
    qsizetype size() const { return list().size(); }
    auto begin() const { return list().cbegin(); }
    auto end() const { return list().cend(); }
    auto cbegin() const { return list().cbegin(); }
    auto cend() const { return list().cend(); }
    const T& operator[](qsizetype i) const { return list()[i]; }

    T& operator[](qsizetype i) { return edit()[i]; }
    void append(const T& item) { edit().append(item); }
    void removeLast() { edit().removeLast(); }
    void clear() { m_held.reset(); }

    friend bool operator==(const SparseList& a, const SparseList& b) { return a.list() == b.list(); }
    friend bool operator==(const SparseList& a, const QList<T>& b) { return a.list() == b; }

private:
    struct Held : QSharedData {
        QList<T> items;
    };

    // Made on the first change, and copied from a list shared with another copy.
    QList<T>& edit() {
        if (!m_held)
            m_held.reset(new Held);
        return m_held->items;
    }
    static const QList<T>& none() {
        static const QList<T> empty;
        return empty;
    }

    QSharedDataPointer<Held> m_held;
};

} // namespace orvale
