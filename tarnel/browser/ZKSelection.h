#pragma once

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "qn/widgets/QNView.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace zk::selection {

enum State : int
{
    Primary = 0,  // selected, and the anchor when it was selected
    Selected = 1,
    NotSelected = 2,
};

// Which keys of a set are selected, in which order, which is the anchor, and an observable state
// per key. Views follow their key's state, controllers the anchor and `changed`. Every report
// is made at once on the calling thread: the old keys' states first, then the new key's, then
// the anchor, `changed` last. Message thread only.
template <typename Key>
class Selection
{
public:
    using Anchor = zk::optional<Key>;

    Selection() = default;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The key's state subject, made (and reported as not selected) on first use.
    zk::Subject<State>& registerId(const Key& key)
    {
        auto [it, made] = states.try_emplace(key, NotSelected);
        if (made)
            it->second = NotSelected;
        return it->second;
    }

    bool isRegistered(const Key& key) const { return states.count(key) != 0; }
    bool isSelected(const Key& key) const { return std::find(selected.begin(), selected.end(), key) != selected.end(); }
    const std::vector<Key>& getSelected() const { return selected; }

    State getState(const Key& key) const
    {
        const auto it = states.find(key);
        return it == states.end() ? NotSelected : it->second.getValue();
    }

    void select(const Key& key)
    {
        auto* state = find(key);
        if (!state)
            return;
        for (const Key& old : std::vector<Key>(selected))
            if (auto* s = find(old))
                *s = NotSelected;
        selected.assign(1, key);
        *state = Primary;
        current = Anchor(key);
    }

    void add(const Key& key)
    {
        auto* state = find(key);
        if (!state || isSelected(key))
            return;
        const bool first = selected.empty();
        selected.push_back(key);
        *state = first ? Primary : Selected;
        if (first)
            current = Anchor(key);
    }

    void remove(const Key& key)
    {
        auto* state = find(key);
        if (!state)
            return;
        const auto it = std::find(selected.begin(), selected.end(), key);
        if (it != selected.end())
            selected.erase(it);
        *state = NotSelected;
        if (current.getValue() == Anchor(key))
            current = Anchor();
    }

    void clear()
    {
        const std::vector<Key> old = std::move(selected);
        selected.clear();
        for (const Key& key : old)
            if (auto* s = find(key))
                *s = NotSelected;
        current = Anchor();
    }

    // Modes: 0 select; 1 select unless selected; 2 add unless selected; 3 toggle; 4 remove when
    // selected. An unregistered key, or a mode that has nothing to do, changes and emits nothing.
    void apply(const Key& key, int mode)
    {
        if (!find(key))
            return;
        const bool was = isSelected(key);
        switch (mode)
        {
        case 0: select(key); break;
        case 1:
            if (was)
                return;
            select(key);
            break;
        case 2:
            if (was)
                return;
            add(key);
            break;
        case 3:
            if (was)
                remove(key);
            else
                add(key);
            break;
        case 4:
            if (!was)
                return;
            remove(key);
            break;
        default: return;
        }
        changed();
    }

    void selectList(const std::vector<Key>& keys, const Key& anchor)
    {
        select(anchor);
        for (const Key& key : keys)
            add(key);
        changed();
    }

    void selectAll(const Key& anchor)
    {
        select(anchor);
        for (auto& entry : states)
            add(entry.first);
        changed();
    }

    void forget(const std::vector<Key>& keys)
    {
        if (keys.empty())
            return;
        for (const Key& key : keys)
        {
            if (!find(key))
                continue;
            if (isSelected(key))
                remove(key);
            states.erase(key);
        }
        changed();
    }

    // The click rule of destination rows: a quick plain click (up within 250 ms) on one key of
    // a multiple selection reduces it to that key; a popup click on a selected key keeps the
    // selection; Command or Shift adds; a plain down selects unless selected.
    void handleClick(const Key& key, const qn::MouseAction& action)
    {
        using A = qn::MouseAction;
        const int bits = action.modifiers;
        if (action.type == A::Up)
        {
            if (bits & (A::Shift | A::Control | A::Command | A::RightButton))
                return;
            if (action.pressLength > 250)
                return;
            if (selected.size() == 1 && selected.front() == key)
                return;
            apply(key, 0);
            return;
        }
        if (action.type != A::Down)
            return;
        if (bits & (A::Control | A::RightButton))
        {
            if (!isSelected(key))
                apply(key, 0);
            return;
        }
        if (bits & (A::Command | A::Shift))
        {
            apply(key, 2);
            return;
        }
        if (!isSelected(key))
            apply(key, 0);
    }

    zk::Subject<Anchor> current{ Anchor() };
    zk::Signal<> changed{ zk::TTM_IMMEDIATE };

private:
    zk::Subject<State>* find(const Key& key)
    {
        const auto it = states.find(key);
        return it == states.end() ? nullptr : &it->second;
    }

    std::vector<Key> selected;
    std::map<Key, zk::Subject<State>> states;
};

} // namespace zk::selection
