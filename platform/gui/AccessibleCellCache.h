#pragma once
// The cell interfaces of a table-like accessible object, made when first asked for and kept
// by key (a row and column), so that assistive technology sees the same cell object for the
// same cell. A view can show millions of cells, so the cache is bounded: when it is full,
// the owner drops what it no longer needs before a new cell is added.

#include <QAccessible>

#include <unordered_map>

class TAccessibleCellCache {
public:
    static constexpr size_t kMaxCells = 4096;

    TAccessibleCellCache() = default;
    ~TAccessibleCellCache() { Drop([](QAccessibleInterface*) { return false; }); }
    TAccessibleCellCache(const TAccessibleCellCache&) = delete;
    TAccessibleCellCache& operator=(const TAccessibleCellCache&) = delete;

    // The cell kept under AKey, or a new one from AMake() (registered with Qt). When the
    // cache is full, ADropWhenFull() runs first to make room.
    template <class TMake, class TDropWhenFull>
    QAccessibleInterface* Get(quint64 AKey, TMake AMake, TDropWhenFull ADropWhenFull)
    {
        const auto known = FCells.find(AKey);
        if (known != FCells.end()) {
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(known->second))
                return cell;
            FCells.erase(known);
        }
        if (FCells.size() >= kMaxCells)
            ADropWhenFull();
        QAccessibleInterface* cell = AMake();
        FCells.emplace(AKey, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    // Deletes every kept cell for which AKeep(cell) is false; cells Qt has deleted already
    // are forgotten.
    template <class TKeep>
    void Drop(TKeep AKeep)
    {
        for (auto it = FCells.begin(); it != FCells.end();) {
            QAccessibleInterface* cell = QAccessible::accessibleInterface(it->second);
            if (cell && AKeep(cell)) {
                ++it;
                continue;
            }
            if (cell)
                QAccessible::deleteAccessibleInterface(it->second);
            it = FCells.erase(it);
        }
    }
    void Clear() { Drop([](QAccessibleInterface*) { return false; }); }

    size_t Size() const { return FCells.size(); }

private:
    std::unordered_map<quint64, QAccessible::Id> FCells;
};
