#pragma once

#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"

#include <optional>
#include <string>

namespace zk {

// How a render pass presents itself in a user interface: folded, hidden, which edits the user may
// make, and a custom name. Saved as a "View" element inside the pass's state; a view left at its
// defaults writes nothing. Used on the thread that owns the pass; not locked.
class RenderPassView : public XmlCapable
{
public:
    static const std::string XML_NODE_NAME;

    RenderPassView();

    // Raised, on the reading thread, after a custom name was read from state.
    Signal<> customNameChanged{ TTM_IMMEDIATE };

    void setIsHidden(bool hide) { hidden = hide; }
    bool isHidden() const { return hidden; }
    void setCanBeDisabled(bool can) { canDisable = can; }
    bool canBeDisabled() const { return canDisable; }
    void setCanBeRemoved(bool can) { canRemove = can; }
    bool canBeRemoved() const { return canRemove; }
    void setCanHavePresets(bool can) { canPresets = can; }
    bool canHavePresets() const { return canPresets; }
    void setFoldState(bool fold) { folded = fold; }
    bool isCurrentlyFolded() const { return folded; }

    void setCustomName(std::string text) { customName = std::move(text); }
    void clearCustomName() { customName.reset(); }
    const std::optional<std::string>& getCustomName() const { return customName; }

    // Set by the owning pass only while it reads a preset into the view: a preset never changes
    // the name the user gave.
    void setLoadingPreset(bool loading) { loadingPreset = loading; }
    bool isLoadingPreset() const { return loadingPreset; }

    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Flags absent from the node return to their defaults; a custom name absent from it stays.
    void readStateDerived(const XmlNode* node) override;

private:
    bool loadingPreset = false;
    bool folded = false;
    bool hidden = false;
    bool canDisable = true;
    bool canRemove = true;
    bool canPresets = true;
    std::optional<std::string> customName;
};

} // namespace zk
