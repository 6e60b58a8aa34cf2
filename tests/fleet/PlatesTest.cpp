// The vehicle windows against the stand-in: which register call an edit
// makes, the checks of the dialog's "Aceptar", the users sent, the custom
// action in place of the dialog, unregistering and the icon change.

#include "tests/fleet/FleetFixture.h"

#include "fleet/uPlatesEditor.h"
#include "fleet/vPlate.h"
#include "fleet/vPlates.h"
#include "session/uGridSetup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>

namespace ws = WebServiceGPS;

namespace {

// Tests the plate editor, the vehicle form and the vehicle windows against the fixture's server,
// which records each request by operation and can be told to refuse one. The editor gets its
// dialog as a callback that counts its calls and records the plate and whether it is new. If
// accepted, the callback edits a copy through editPlate, passes it to the editor's save callback
// and writes it back only when the save succeeds. Each test steers that callback with accept and
// editPlate, then checks the requests sent, their bodies, the refreshed rows and the message boxes
// recorded in dialogs_.
class PlatesTest : public fleettest::Fixture {
protected:
    // The editor over the stand-in, its dialog played by edit(): "Aceptar"
    // once, and after a refusal "Cancelar".
    PlatesEditor editor_{
        [this](ws::PlateInfo& plate, bool isNew, const PlatesEditor::PlateSave& save) {
            // The count lets a test tell whether the dialog ran at all, as when a stored action
            // takes its place.
            ++dialogs;
            seen = plate;
            seenNew = isNew;
            // A refusal returns before save, so no register call reaches the server and the plate
            // keeps its value.
            if (!accept)
                return false;
            // Works on a copy so that the caller's plate changes only after save has succeeded.
            ws::PlateInfo edited = plate;
            if (editPlate)
                editPlate(edited);
            // A failed save leaves the plate as it was and reports false, as a dialog left open
            // after a refused call would.
            if (!save(edited))
                return false;
            plate = edited;
            return true;
        }};
    int dialogs = 0;
    ws::PlateInfo seen;
    bool seenNew = false;
    bool accept = true;
    std::function<void(ws::PlateInfo&)> editPlate;

    // The body of the last request for op, or an empty string when none was made, so that find on
    // it then gives npos.
    const std::string body(const std::string& op) {
        const auto r = requests(op);
        return r.empty() ? std::string() : r.back().body;
    }
};

} // namespace

// The fixture's server lists four vehicles; the loop checks that each plate is strictly below the
// next.
TEST_F(PlatesTest, TheListIsSortedByPlateAndKeepsWhatTheServerSent) {
    ASSERT_TRUE(editor_.refresh());
    ASSERT_EQ(editor_.rows().size(), 4u);
    for (std::size_t i = 1; i < editor_.rows().size(); ++i)
        EXPECT_LT(editor_.rows()[i - 1].Plate, editor_.rows()[i].Plate);
    EXPECT_TRUE(editor_.rows()[0].Enabled);

    // After a refused ListPlates, refresh reports false and the rows are emptied rather than kept
    // from the earlier call.
    refuse("ListPlates");
    EXPECT_FALSE(editor_.refresh());
    EXPECT_TRUE(editor_.rows().empty());
}

// Only an IMEI change sends AddRegister, any other accepted edit sends UpdateRegister, and a
// refused dialog sends nothing at all.
TEST_F(PlatesTest, AnEditRegistersAgainOnlyWhenTheImeiChanged) {
    // The added plate sorts after the listed ones, so it is always the last row of each refresh.
    server_->store().addVehicle("ZZ9999Z", 350000000000999LL, "car.bmp", "Encendido", true);
    struct Case {
        bool changeImei;
        bool accepted;
        const char* call; // nullptr: none
    } cases[] = {
        {false, true, "UpdateRegister"},
        {true, true, "AddRegister"},
        {false, false, nullptr},
        {true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.changeImei) + std::to_string(c.accepted));
        ASSERT_TRUE(editor_.refresh());
        const int row = int(editor_.rows().size()) - 1; // ZZ9999Z, enabled
        ASSERT_EQ(editor_.rows()[std::size_t(row)].Plate, QStringLiteral("ZZ9999Z"));
        // Cleared per case so that the request counts below see only this case's edit.
        server_->clearRequests();
        accept = c.accepted;
        // Captures c by reference. With changeImei, IMEI 350000000000999 becomes 350000000001000,
        // which the editor treats as a new registration.
        editPlate = [&](ws::PlateInfo& p) {
            p.Description = QStringLiteral("Editado");
            if (c.changeImei)
                p.IMEI += 1;
        };
        EXPECT_EQ(editor_.edit(row), c.accepted);
        EXPECT_FALSE(seenNew);
        EXPECT_EQ(requests("UpdateRegister").size(),
                  c.call && std::string(c.call) == "UpdateRegister" ? 1u : 0u);
        EXPECT_EQ(requests("AddRegister").size(),
                  c.call && std::string(c.call) == "AddRegister" ? 1u : 0u);
        // After a sent call the editor refreshes once. The row stays enabled although Enabled
        // false was sent.
        if (c.call) {
            // The flag is never sent set, whatever the list said.
            EXPECT_NE(body(c.call).find("<Enabled>false</Enabled>"), std::string::npos);
            EXPECT_EQ(requests("ListPlates").size(), 1u) << "refreshed after the call";
            EXPECT_TRUE(editor_.rows().back().Enabled) << "the service keeps its own state";
        }
    }
}

TEST_F(PlatesTest, ANewVehicleIsRegisteredWithItsUsersAsObjects) {
    accept = true;
    editPlate = [](ws::PlateInfo& p) {
        p.Plate = QStringLiteral("NEW1234");
        p.IMEI = 351234567890123LL;
        p.icon = QStringLiteral("car.bmp");
        // The name holds XML special characters. The test expects "ana;<b>&" in the body as
        // "ana;&lt;b&gt;&amp;", and expects it back unescaped in the listed row.
        p.Users = {{QStringLiteral("u1"), QStringLiteral("ana;<b>&")}};
    };
    ASSERT_TRUE(editor_.registerNew());
    EXPECT_TRUE(seenNew);
    const std::string sent = body("AddRegister");
    EXPECT_NE(sent.find("<Enabled>false</Enabled>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("ana;&lt;b&gt;&amp;"), std::string::npos) << sent;
    const auto& rows = editor_.rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [](const ws::PlateInfo& p) { return p.Plate == "NEW1234"; });
    ASSERT_NE(it, rows.end());
    EXPECT_TRUE(it->Enabled) << "the service enables a new vehicle";
    EXPECT_EQ(it->Users,
              (ws::ArrayOfUserPlateInfo{{QStringLiteral("u1"), QStringLiteral("ana;<b>&")}}));

    // Refused by the server: no refresh.
    server_->clearRequests();
    // A refused AddRegister makes registerNew report false without refreshing, so ListPlates is
    // not requested.
    refuse("AddRegister");
    EXPECT_FALSE(editor_.registerNew());
    EXPECT_TRUE(requests("ListPlates").empty());
}

// A stored action that returns true replaces the dialog. registerNew still reports false, and
// neither a register call nor a refresh is made.
TEST_F(PlatesTest, AStoredScriptTakesTheNewVehiclesPlace) {
    int ran = 0;
    editor_.setNewPlateAction([&] {
        ++ran;
        return true;
    });
    EXPECT_FALSE(editor_.registerNew());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(requests("AddRegister").empty());
    EXPECT_TRUE(requests("ListPlates").empty());

    // Without a script the dialog runs.
    editor_.setNewPlateAction([] { return false; });
    accept = false;
    editor_.registerNew();
    EXPECT_EQ(dialogs, 1);
}

TEST_F(PlatesTest, UnregisterAsksThenConfirms) {
    ASSERT_TRUE(editor_.refresh());
    const QString plate = editor_.rows()[1].Plate;
    {
        // The server keeps a vehicle that has pending tasks: this one has none.
        auto guard = server_->store().db().lock();
        // The tasks of this plate are removed under the database lock so that the server does not
        // keep it on unregister.
        server_->store()
            .db()
            .prepare("DELETE FROM tasks WHERE plate = ?")
            .with(plate.toStdString())
            .run();
    }
    // Answering No to the confirmation stops before any UnRegisterPlate request.
    dialogs_.answers = {DialogAnswer::messageResult(IDNO)};
    EXPECT_FALSE(editor_.unregister(1));
    EXPECT_TRUE(requests("UnRegisterPlate").empty());

    dialogs_.calls.clear();
    // Yes confirms and Enter closes the success box. The test expects exactly those two boxes and
    // four rows going to three after the refresh.
    dialogs_.answers = {DialogAnswer::messageResult(IDYES), DialogAnswer::enter()};
    ASSERT_TRUE(editor_.unregister(1));
    ASSERT_EQ(dialogs_.calls.size(), 2u);
    EXPECT_EQ(dialogs_.calls[0].text,
              QStringLiteral("¿Está seguro de que desea eliminar la matrícula \"") + plate +
                  QStringLiteral("\"?"));
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Atención"));
    EXPECT_EQ(dialogs_.calls[1].text, QStringLiteral("Matrícula \"") + plate +
                                          QStringLiteral("\" eliminada correctamente."));
    EXPECT_EQ(dialogs_.calls[1].caption, QStringLiteral("Eliminar matrícula"));
    EXPECT_EQ(editor_.rows().size(), 3u);
}

// changeIcon sends UpdateIcon and updates the row in place. The single ListPlates request is the
// one from the refresh above.
TEST_F(PlatesTest, AnIconChangeIsSentAtOnceAndARefusalIsShown) {
    ASSERT_TRUE(editor_.refresh());
    ASSERT_TRUE(editor_.changeIcon(0, QStringLiteral("truck.bmp")));
    EXPECT_NE(body("UpdateIcon").find("truck.bmp"), std::string::npos);
    EXPECT_EQ(editor_.rows()[0].icon, QStringLiteral("truck.bmp"));
    EXPECT_TRUE(requests("ListPlates").size() == 1u) << "no refresh";

    // A refused UpdateIcon reports false, keeps truck.bmp in the row and shows the error box.
    refuse("UpdateIcon");
    dialogs_.calls.clear();
    EXPECT_FALSE(editor_.changeIcon(0, QStringLiteral("van.bmp")));
    EXPECT_EQ(editor_.rows()[0].icon, QStringLiteral("truck.bmp"));
    EXPECT_TRUE(dialogs_.texts().contains(QStringLiteral("Error al modificar el icono.")));
}

// Each case shows only the first failing check. An empty plate is reported although the icon is
// empty too, and the icon is checked before the IMEI. An IMEI of 0 asks a Yes/No question whose
// answer decides the result.
TEST_F(PlatesTest, AcceptChecksInOrder) {
    struct Case {
        const char* plate;
        const char* icon;
        qint64 imei;
        int answer; // to the IMEI question; 0: none asked
        bool accepted;
        const char* box;
    } cases[] = {
        {"", "", 0, 0, false, "Debe cubrir el campo matrícula."},
        {"1234ABC", "", 5, 0, false, "Debe asignar un icono."},
        {"1234ABC", "car.bmp", 5, 0, true, nullptr},
        {"1234ABC", "car.bmp", 0, IDYES, true, "El código IMEI no tiene valor."},
        {"1234ABC", "car.bmp", 0, IDNO, false, "El código IMEI no tiene valor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plate) + "/" + c.icon + "/" + std::to_string(c.imei));
        PlateForm form;
        form.plate = QString::fromUtf8(c.plate);
        form.icon = QString::fromUtf8(c.icon);
        form.imei = c.imei;
        dialogs_.calls.clear();
        dialogs_.answers.clear();
        // An answer of 0 queues nothing, since those cases ask no question.
        if (c.answer)
            dialogs_.answers.push_back(DialogAnswer::messageResult(c.answer));
        EXPECT_EQ(form.accept(), c.accepted);
        if (!c.box) {
            EXPECT_TRUE(dialogs_.calls.empty());
            continue;
        }
        ASSERT_EQ(dialogs_.calls.size(), 1u);
        // startsWith is used because the IMEI message goes on past its first paragraph.
        EXPECT_TRUE(dialogs_.calls[0].text.startsWith(QString::fromUtf8(c.box)));
    }
    // The IMEI question's three paragraphs, apart by two carriage returns.
    EXPECT_EQ(dialogs_.calls[0].text.count(QStringLiteral("\r\r")), 2);
    // calls still holds the box of the last case, the IMEI question answered No. Its paragraphs
    // are split with carriage returns only.
    EXPECT_FALSE(dialogs_.calls[0].text.contains(QLatin1Char('\n')));
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("IMEI vacío"));
    EXPECT_EQ(dialogs_.calls[0].type, MB_YESNO);
}

TEST_F(PlatesTest, TheFormSendsOnlyCheckedUsersAndKnownIcons) {
    PlateForm form;
    form.iconItems = {QStringLiteral("car.bmp"), QStringLiteral("van.bmp")};
    // At least three users are needed, since indices 0 to 2 are used below.
    ASSERT_TRUE(form.loadUsers());
    ASSERT_GE(form.users.size(), 3u);
    ws::PlateInfo vehicle;
    vehicle.Plate = QStringLiteral("1234ABC");
    vehicle.IMEI = 7;
    vehicle.Enabled = false;
    vehicle.icon = QStringLiteral("gone.bmp");
    // "nadie" is not among the loaded users, so it checks nobody; only users[1] ends up checked.
    vehicle.Users = {{form.users[1].id, form.users[1].name}, {QStringLiteral("nadie"), {}}};
    form.SetPlateInfo(vehicle);
    EXPECT_TRUE(form.icon.isEmpty()) << "an icon that is not among the files is not selected";
    EXPECT_FALSE(form.users[0].checked);
    EXPECT_TRUE(form.users[1].checked);

    form.users[1].checked = false;
    // With no user checked and no icon selected, GetPlateInfo sends no users and keeps the
    // vehicle's own Enabled and icon.
    const ws::PlateInfo none = form.GetPlateInfo();
    EXPECT_TRUE(none.Users.empty());
    EXPECT_FALSE(none.Enabled);
    EXPECT_EQ(none.icon, QStringLiteral("gone.bmp")) << "kept while none is selected";

    form.users[2].checked = true;
    form.icon = QStringLiteral("van.bmp");
    const ws::PlateInfo one = form.GetPlateInfo();
    EXPECT_EQ(one.Users, (ws::ArrayOfUserPlateInfo{{form.users[2].id, form.users[2].name}}));
    EXPECT_EQ(one.icon, QStringLiteral("van.bmp"));

    // checkAll checks every loaded user, so all of them are sent.
    form.checkAll();
    EXPECT_EQ(form.GetPlateInfo().Users.size(), form.users.size());
}

TEST_F(PlatesTest, TheVehicleDialogStaysOpenWithWhatWasTypedUntilTheServerTakesIt) {
    ASSERT_TRUE(editor_.refresh());
    // Another vehicle's device: the server refuses it.
    const QString takenImei = QString::number(editor_.rows()[0].IMEI);
    TfPlate dialog;
    int saves = 0;
    // The save calls the service directly and expects the dialog to be disabled while it runs.
    dialog.setSave([&](const ws::PlateInfo& p) {
        ++saves;
        EXPECT_FALSE(dialog.isEnabled()) << "greyed while the call runs";
        return TGPSWS().AddRegister(p);
    });
    // The boxes take no more than the service takes.
    QTest::keyClicks(dialog.edPlate, QString(25, QLatin1Char('P')));
    // Of 25 typed characters the plate box keeps 20. The description keeps 255 of 300 set, and
    // typing at its end adds nothing.
    EXPECT_EQ(dialog.edPlate->text(), QString(20, QLatin1Char('P')));
    dialog.mDescription->setPlainText(QString(300, QLatin1Char('d')));
    EXPECT_EQ(dialog.mDescription->toPlainText(), QString(255, QLatin1Char('d')));
    dialog.mDescription->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.mDescription, QStringLiteral("xyz"));
    EXPECT_EQ(dialog.mDescription->toPlainText(), QString(255, QLatin1Char('d')));
    dialog.edIMEI->setText(takenImei);
    dialog.cxImageComboBox1->addItem(QStringLiteral("car.bmp"), QStringLiteral("car.bmp"));
    dialog.cxImageComboBox1->setCurrentIndex(dialog.cxImageComboBox1->count() - 1);
    dialog.show();

    // Refused (the retry box answered No): open, enabled, everything kept.
    dialog.acAccept->trigger();
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_TRUE(dialogs_.retryBoxes[0].startsWith(QStringLiteral("El IMEI ya está asignado")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_NE(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.edPlate->text(), QString(20, QLatin1Char('P')));
    EXPECT_EQ(dialog.mDescription->toPlainText(), QString(255, QLatin1Char('d')));
    EXPECT_EQ(dialog.edIMEI->text(), takenImei);

    // With its own device the server takes it, plate and description whole.
    dialog.edIMEI->setText(QStringLiteral("351234567890123"));
    // With an unused IMEI the save succeeds and the dialog closes as accepted.
    dialog.acAccept->trigger();
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    // Refreshed to read back what the server stored: the 20-character plate and the 255-character
    // description, not cut further.
    ASSERT_TRUE(editor_.refresh());
    const auto& rows = editor_.rows();
    const auto it = std::find_if(rows.begin(), rows.end(), [](const ws::PlateInfo& p) {
        return p.Plate == QString(20, QLatin1Char('P'));
    });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->Description, QString(255, QLatin1Char('d')));
}

TEST_F(PlatesTest, TheWindowsShowTheListAndLockThePlateOfAnEdit) {
    TfPlates window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Matrículas"));
    // Nothing listed yet: editing is off, so a double click does nothing.
    EXPECT_FALSE(window.acEdit->isEnabled());
    // Triggering the refresh fills the model with one row per vehicle, and its plate and IMEI
    // columns match the editor's rows.
    window.acRefreshPlatesList->trigger();
    ASSERT_EQ(window.model()->rowCount(), 4);
    EXPECT_EQ(window.model()->item(0, TfPlates::colPlate)->text(), window.editor().rows()[0].Plate);
    EXPECT_EQ(window.model()->item(0, TfPlates::colIMEI)->text(),
              QString::number(window.editor().rows()[0].IMEI));

    TfPlate dialog;
    dialog.SetPlateInfo(window.editor().rows()[0]);
    // LockPlate disables the plate box, but GetPlateInfo still returns the plate and IMEI that
    // were set.
    dialog.LockPlate();
    EXPECT_FALSE(dialog.edPlate->isEnabled());
    EXPECT_EQ(dialog.edPlate->text(), window.editor().rows()[0].Plate);
    const ws::PlateInfo read = dialog.GetPlateInfo();
    EXPECT_EQ(read.Plate, window.editor().rows()[0].Plate);
    EXPECT_EQ(read.IMEI, window.editor().rows()[0].IMEI);
}
