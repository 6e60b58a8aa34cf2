#pragma once
// What the users and groups windows share: a list of server objects edited in
// rows, with additions and deletions sent at once and every other edit held
// until "Aplicar cambios" sends all rows in one batch. No widgets here: the
// windows show rows() and forward the user's edits.
//
// Every question goes through MyMessageBox / MyInputQuery and every call
// through a TGPSWS made for it, so tests drive this class with scripted
// dialogs against the stand-in service.

#include "session/IDialogs.h"

#include <QString>
#include <functional>
#include <vector>

// Name comparison of the administration windows: upper-casing touches the
// letters a to z only, so "ana" equals "ANA" but "ñ" differs from "Ñ".
QString UpperAsciiLetters(const QString& text);
bool SameAdministrationName(const QString& a, const QString& b);

// Longest user or group name the grids accept.
inline constexpr int kAdministrationNameMaxLength = 32;

inline constexpr char kPendingChangesCaption[] = "Cambios pendientes";
inline constexpr char kPendingChangesQuestion[] = "Tiene cambios pendientes. ¿Desea guardarlos?";
inline constexpr char kAttentionCaption[] = "Atención";

// Asks "Tiene cambios pendientes. ¿Desea guardarlos?" with the caption and the
// buttons of type (MB_YESNO or MB_YESNOCANCEL). Yes runs save; No runs drop.
// True when the caller may go on: after No, or after Yes when save succeeded.
bool AskPendingChanges(const char* caption, int type, const std::function<bool()>& save,
                       const std::function<void()>& drop = {});

// Row: a plain struct with `id` and `name`. Object: the service class.
template <class Object, class Row>
class BatchEditor {
public:
    virtual ~BatchEditor() = default;

    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<Object>& objects() const { return objects_; }
    bool hasPendingChanges() const { return pending_; }

    // Reloads the rows from the server. With pending changes it first asks
    // whether to save them (an apply, whatever the server refuses): Cancel
    // keeps everything as it was and returns false.
    bool refresh() {
        if (!settlePendingChanges())
            return false;
        reload();
        return true;
    }

    // Sends every row, changed or not, in held order: an update when the row's
    // object is known, an addition otherwise. A refused row (the wrapper has
    // told the user) does not stop the others. Then the flag is cleared and the
    // rows reloaded, so they show what the server kept. True when every row was
    // accepted.
    bool apply() {
        bool allSent = true;
        for (Row& row : rows_) {
            if (row.id.isEmpty())
                row.id = NewId();
            const Object* old = objectById(row.id);
            const Object updated = objectOf(row, old);
            if (!send(old, updated))
                allSent = false;
        }
        reload();
        return allSent;
    }

    // Deletes the row after the question; a row not yet on the server (empty
    // id) goes without a call. The held objects keep it. A row the editor
    // refuses to delete (mayRemove) stays, asked nothing.
    bool removeRow(int row) {
        if (row < 0 || row >= int(rows_.size()) || !mayRemove(rows_[size_t(row)]))
            return false;
        const Texts& t = texts();
        if (MyMessageBox(QString::fromUtf8(t.deleteQuestion), QString::fromUtf8(t.deleteCaption),
                         MB_YESNO) != IDYES)
            return false;
        const QString id = rows_[size_t(row)].id;
        if (!id.isEmpty() && !removeOnServer(id))
            return false;
        rows_.erase(rows_.begin() + row);
        return true;
    }

    // The close question: true when the window may close.
    bool canClose() { return settlePendingChanges(); }

    void markChanged() { pending_ = true; }

    // True when another row than `except` has the name (SameAdministrationName).
    bool nameTaken(const QString& name, int except = -1) const {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (int(i) != except && SameAdministrationName(rows_[i].name, name))
                return true;
        return false;
    }

protected:
    struct Texts {
        const char* deleteQuestion;
        const char* deleteCaption;
    };
    virtual const Texts& texts() const = 0;
    virtual bool search(std::vector<Object>& objects) = 0;
    virtual Row rowOf(const Object& object) const = 0;
    // The object a row sends; old is the held object of the row's id, if any.
    virtual Object objectOf(const Row& row, const Object* old) const = 0;
    virtual bool send(const Object* old, const Object& updated) = 0;
    virtual bool removeOnServer(const QString& id) = 0;
    // Whether the row may be deleted; one that may not is told why here.
    virtual bool mayRemove(const Row&) { return true; }
    static QString NewId();

    // Adds an object that the server has just accepted.
    void appendAdded(const Object& object) {
        objects_.push_back(object);
        rows_.push_back(rowOf(object));
    }

    std::vector<Row> rows_;

private:
    const Object* objectById(const QString& id) const {
        for (const Object& o : objects_)
            if (o.Id == id)
                return &o;
        return nullptr;
    }

    void reload() {
        pending_ = false;
        rows_.clear();
        objects_.clear();
        if (!search(objects_))
            objects_.clear();
        for (const Object& o : objects_)
            rows_.push_back(rowOf(o));
    }

    // Asks about pending changes; false when the caller must stop (Cancel).
    bool settlePendingChanges() {
        return !pending_ || AskPendingChanges(
                                kPendingChangesCaption, MB_YESNOCANCEL,
                                [this] {
                                    apply();
                                    return true;
                                },
                                [this] { pending_ = false; });
    }

    std::vector<Object> objects_;
    bool pending_ = false;
};

QString BatchEditorNewId();

template <class Object, class Row>
QString BatchEditor<Object, Row>::NewId() {
    return BatchEditorNewId();
}
