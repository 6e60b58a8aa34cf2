/*
 * Holds one vehicle's menu entries and edits them locally until Save sends them all in one call.
 * SelectPlate switches vehicle, guarded by switching_ so that a nested pick is refused, and
 * reloads the menu and the available messages. Each entry's Order is its 1-based shown position:
 * AddEntry appends at size + 1, DeleteEntry renumbers and MoveEntry swaps the Order of two
 * neighbours. Every edit sets changed_, and a load or a successful save clears it.
 */
#include "fleet/uMenuEditor.h"

#include "fleet/uBatchEditor.h"
#include "session/IDialogs.h"
#include "session/uMessaging.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTypeConv.h"

#include <algorithm>
#include <numeric>

namespace ws = WebServiceGPS;

namespace {
constexpr char kGeneric[] = "Genérico";
constexpr char kFuelAndKmText[] = "Kilómetros y litros (km.) (l.) (EUR)";
constexpr char kFreeTextCaption[] = "Texto";
constexpr char kFreeTextPrompt[] = "Escriba el texto del mensaje:";

// Clears a flag when it goes out of scope, whatever happens meanwhile.
struct FlagScope {
    // The flag is set on construction and cleared on destruction, so every return path of
    // SelectPlate clears switching_.
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};
} // namespace

bool MenuEditor::SelectPlate(const QString& plate) {
    // The question and the calls run nested event loops in which the user can
    // pick another vehicle: that pick is ignored.
    if (switching_)
        return false;
    FlagScope busy(switching_);
    // When AskPendingChanges returns false, the vehicle, its entries and their pending edits stay
    // as they are.
    if (changed_ && !AskPendingChanges(kAttentionCaption, MB_YESNO, [this] { return Save(); }))
        return false;
    plate_ = plate;
    LoadMenu();
    LoadAvailableMessages();
    return true;
}

void MenuEditor::LoadMenu() {
    entries_.clear();
    // A failed search leaves an empty menu rather than a partial one; either way the loaded state
    // has no pending changes.
    if (!TGPSWS().SearchMenus(plate_, entries_))
        entries_.clear();
    changed_ = false;
}

void MenuEditor::LoadAvailableMessages() {
    available_.clear();
    // The two generic rows always come first, with no task and no date.
    available_.push_back({QString::fromUtf8(kGeneric), {}, {}, ws::MenuAction::MAFuelAndKm});
    available_.push_back({QString::fromUtf8(kGeneric), {}, {}, ws::MenuAction::MAIncident});
    if (!routes_)
        return;
    for (const ws::Route& task : *routes_) {
        // Only routes of the current vehicle give rows, three each.
        if (task.Plate != plate_)
            continue;
        const QString place = task.destination_ ? task.destination_->Description : QString();
        std::optional<double> date;
        // A day count below 1 is the service's no-date value and gives a row without a date.
        if (task.DatePending && task.DatePending->toDayCount() >= 1)
            date = qev::UTCToLocalDateTime(task.DatePending->toDayCount());
        for (ws::MenuAction action :
             {ws::MenuAction::MALoad, ws::MenuAction::MAUnload, ws::MenuAction::MAIncident})
            available_.push_back({place, date, task.Id, action});
    }
}

std::vector<int> MenuEditor::displayOrder() const {
    std::vector<int> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps held order among equal Order values, so the shown order is deterministic.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return entries_[size_t(a)].Order < entries_[size_t(b)].Order;
    });
    return order;
}

bool MenuEditor::AddEntry(ws::MenuAction action, const QString& text, const QString& taskId) {
    // Only entries with an action are checked: MALoad for task T is refused once an entry with
    // MALoad and RouteId T is held, while the generic MAIncident (empty task) and a task's
    // MAIncident can both be held.
    if (action != ws::MenuAction::MANone)
        for (const ws::msgGarminMenu& e : entries_)
            if (e.Action == action && e.RouteId == taskId)
                return false;
    ws::msgGarminMenu entry;
    entry.Id = NewGuidText();
    entry.Plate = plate_;
    // size + 1 is the next shown position as long as the orders stay 1 to n.
    entry.Order = int(entries_.size()) + 1;
    entry.Body = text.left(kMenuBodyMaxLength);
    entry.Action = action;
    entry.RouteId = taskId;
    entries_.push_back(entry);
    changed_ = true;
    return true;
}

bool MenuEditor::AddAvailable(int index) {
    if (index < 0 || index >= int(available_.size()))
        return false;
    const AvailableMessage& row = available_[size_t(index)];
    // A task row's text is the action caption, ": " and the task's place.
    if (!row.taskId.isEmpty())
        return AddEntry(row.action,
                        qev::MenuActionCaption(row.action) + QStringLiteral(": ") + row.description,
                        row.taskId);
    if (row.action == ws::MenuAction::MAFuelAndKm)
        return AddEntry(row.action, QString::fromUtf8(kFuelAndKmText), {});
    return AddEntry(row.action, qev::MenuActionCaption(row.action), {});
}

bool MenuEditor::AddFreeText() {
    QString text;
    if (!MyInputQuery(QString::fromUtf8(kFreeTextCaption), QString::fromUtf8(kFreeTextPrompt),
                      text))
        return false;
    return AddEntry(ws::MenuAction::MANone, text, {});
}

void MenuEditor::Renumber() {
    const std::vector<int> shown = displayOrder();
    // Numbers the entries in shown order, closing the gap a deletion leaves: orders 1, 3, 4 become
    // 1, 2, 3.
    for (size_t i = 0; i < shown.size(); ++i)
        entries_[size_t(shown[i])].Order = int(i) + 1;
}

bool MenuEditor::DeleteEntry(const QString& id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const ws::msgGarminMenu& e) { return e.Id == id; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    Renumber();
    changed_ = true;
    return true;
}

void MenuEditor::DeleteAll() {
    // Each round deletes the first shown entry and shrinks entries_, so the loop ends.
    while (!entries_.empty())
        DeleteEntry(entries_[size_t(displayOrder().front())].Id);
}

int MenuEditor::indexOfOrder(int order) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Order == order)
            return int(i);
    return -1;
}

bool MenuEditor::CanMove(int order, bool up) const {
    // Both the order and its neighbour must exist, so the first entry cannot move up and the last
    // cannot move down.
    return indexOfOrder(order) >= 0 && indexOfOrder(up ? order - 1 : order + 1) >= 0;
}

bool MenuEditor::MoveEntry(int order, bool up) {
    const int a = indexOfOrder(order);
    const int b = indexOfOrder(up ? order - 1 : order + 1);
    if (a < 0 || b < 0)
        return false;
    std::swap(entries_[size_t(a)].Order, entries_[size_t(b)].Order);
    changed_ = true;
    return true;
}

void MenuEditor::SetBody(const QString& id, const QString& text) {
    for (ws::msgGarminMenu& e : entries_)
        if (e.Id == id && e.Body != text.left(kMenuBodyMaxLength)) {
            e.Body = text.left(kMenuBodyMaxLength);
            changed_ = true;
        }
}

bool MenuEditor::Save() {
    // The wrapper gives every entry it sends a new id: it gets a copy, so a
    // failed save leaves the held entries exactly as they were.
    std::vector<ws::msgGarminMenu> sent;
    // The entries are sent in shown order.
    for (int i : displayOrder())
        sent.push_back(entries_[size_t(i)]);
    if (!TGPSWS().UpdateMenus(plate_, sent))
        return false;
    changed_ = false;
    LoadMenu();
    return true;
}

bool MenuEditor::CanClose() {
    // With nothing pending, no question is asked; otherwise Yes/No/Cancel is asked, with Save run
    // on Yes.
    return !changed_ ||
           AskPendingChanges(kAttentionCaption, MB_YESNOCANCEL, [this] { return Save(); });
}
