#pragma once
// The logic of the message-menu editor: one vehicle's menu of predefined
// driver messages, the messages that can be added to it (generic ones and
// three per pending task of the vehicle), and the edits that the window
// offers, saved to the server in one call.

#include "webservice/WebServiceGPS.h"

#include <QString>
#include <optional>
#include <vector>

// Longest text of a menu entry.
inline constexpr int kMenuBodyMaxLength = 47;

// A row of "Mensajes disponibles:".
struct AvailableMessage {
    QString description;        // "Genérico" or the task's place
    std::optional<double> date; // the task's pending date, local; none for generic rows
    QString taskId;             // empty for generic rows
    WebServiceGPS::MenuAction action = WebServiceGPS::MenuAction::MANone;
};

class MenuEditor {
public:
    // The pending tasks of the fleet (not owned; must outlive the editor).
    void SetRoutes(const WebServiceGPS::ArrayOfRoute* routes) { routes_ = routes; }

    // Makes plate the current vehicle and loads its menu and available
    // messages. With pending changes it first asks (Yes/No) whether to save
    // them; a save that fails keeps the current vehicle and its edits. A call
    // made while another switch is still asking or loading is refused. True
    // when plate is the current vehicle afterwards.
    bool SelectPlate(const QString& plate);
    const QString& plate() const { return plate_; }

    // The entries in held order (load and add order), and their indices in
    // the order shown (by Order).
    const std::vector<WebServiceGPS::msgGarminMenu>& entries() const { return entries_; }
    std::vector<int> displayOrder() const;
    const std::vector<AvailableMessage>& available() const { return available_; }
    bool hasPendingChanges() const { return changed_; }

    // Appends an entry unless an entry of the same action and task is held
    // (free texts, MANone, are never duplicates). The text is cut to 47
    // characters. True when it was added.
    bool AddEntry(WebServiceGPS::MenuAction action, const QString& text, const QString& taskId);
    // Adds the entry of an available row.
    bool AddAvailable(int index);
    // Asks for a free text and adds it (an empty one too).
    bool AddFreeText();
    // Removes an entry; the others are numbered 1 to n in the order shown.
    bool DeleteEntry(const QString& id);
    void DeleteAll();
    // Swaps the entry of order `order` with the one above (up) or below.
    bool MoveEntry(int order, bool up);
    bool CanMove(int order, bool up) const;
    // A text edited in the list, cut to 47 characters.
    void SetBody(const QString& id, const QString& text);

    // Sends the whole menu; on success reads it back (with the server's new
    // ids) and clears the flag. On failure the entries, their ids and the
    // flag stay as they were.
    bool Save();
    // The close question (Yes/No/Cancel); true when the window may close.
    bool CanClose();

private:
    void LoadMenu();
    void LoadAvailableMessages();
    void Renumber();
    int indexOfOrder(int order) const;

    const WebServiceGPS::ArrayOfRoute* routes_ = nullptr;
    QString plate_;
    std::vector<WebServiceGPS::msgGarminMenu> entries_;
    std::vector<AvailableMessage> available_;
    bool changed_ = false;
    bool switching_ = false;
};
