/*
 * Keeps each target's handlers in one list of inclusive id ranges and searches it in order of
 * registration. A single id is stored as a range of one, and an entry holds either a command
 * handler or an update handler. The Route functions offer an id to the targets in turn until one
 * accepts it.
 */
#include "platform/CommandTarget.h"

namespace platform {

void CommandTarget::OnCommand(unsigned id, Handler handler) {
    entries_.push_back({id, id, [h = std::move(handler)](unsigned) { h(); }, {}});
}

void CommandTarget::OnCommandRange(unsigned first, unsigned last, RangeHandler handler) {
    entries_.push_back({first, last, std::move(handler), {}});
}

void CommandTarget::OnUpdate(unsigned id, UpdateHandler handler) {
    entries_.push_back({id, id, {}, std::move(handler)});
}

void CommandTarget::OnUpdateRange(unsigned first, unsigned last, UpdateHandler handler) {
    entries_.push_back({first, last, {}, std::move(handler)});
}

bool CommandTarget::HasHandler(unsigned id) const {
    for (const Entry& e : entries_)
        if (id >= e.first && id <= e.last && e.run)
            return true;
    return false;
}

// The earliest matching entry wins: with 10..20 registered before a single 15, id 15 goes to the
// range.
bool CommandTarget::OnCmdMsg(unsigned id, CmdUI* update) {
    if (update) {
        for (const Entry& e : entries_)
            if (id >= e.first && id <= e.last && e.update) {
                e.update(*update);
                return true;
            }
        // Tried after the whole list, so an update handler counts even when registered later than
        // its command.
        if (HasHandler(id)) {
            update->Enable(true);
            return true;
        }
        return false;
    }
    for (const Entry& e : entries_)
        if (id >= e.first && id <= e.last && e.run) {
            // The handler may destroy this target: copy it and touch nothing afterwards.
            RangeHandler run = e.run;
            run(id);
            return true;
        }
    return false;
}

bool RouteCommand(const std::vector<CommandTarget*>& chain, unsigned id) {
    for (CommandTarget* t : chain)
        if (t && t->OnCmdMsg(id, nullptr))
            return true;
    return false;
}

CmdUI RouteUpdate(const std::vector<CommandTarget*>& chain, unsigned id, ListControl* other) {
    // Starts out disabled, which is the answer if no target accepts the id.
    CmdUI ui(id);
    ui.SetOther(other);
    for (CommandTarget* t : chain)
        if (t && t->OnCmdMsg(id, &ui))
            return ui;
    return ui;
}

} // namespace platform
