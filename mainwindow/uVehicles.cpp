#include "mainwindow/uVehicles.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "mainwindow/uMainWindowState.h"
#include "session/uColors.h"
#include "session/uCommonFunctions.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ws = WebServiceGPS;

namespace {

// The PNG text entry naming the bitmap state a PNG was made from.
const QString kSourceKey = QStringLiteral("QevSource");
constexpr int kListIconSize = 20;
constexpr int kFlightStep = 20;
// Room for one marker call with its popup: most fit, so the buffer rarely grows.
constexpr qsizetype kMarkerCallReserve = 1280;
constexpr qsizetype kWrappedCallReserve =
    kMarkerCallReserve + PageScriptBatcher::kCallStart.size() + PageScriptBatcher::kCallEnd.size();

// What identifies a version of a bitmap file: its size and modification time.
QString SourceStamp(const QFileInfo& bitmap) {
    return QStringLiteral("%1:%2")
        .arg(bitmap.size())
        .arg(bitmap.lastModified().toMSecsSinceEpoch());
}

// Where a popup is written: markup as it stands and texts escaped, either as
// HTML (HtmlSink) or as HTML inside a script's string literal (ScriptSink),
// so one description of the popup serves both.
struct HtmlSink {
    QString& out;
    void markup(QLatin1String html) { out.append(html); }
    void markup(QStringView html) { out.append(html); }
    void text(QStringView text) { AppendHtmlText(out, text); }
    void date(const std::optional<ws::TXSDateTime>& utc, const qev::TimeZoneRuleSource* rules) {
        AppendLocalDateText(out, utc, rules);
    }
};

struct ScriptSink {
    QString& out;
    void markup(QLatin1String html) { AppendJsStringContent(out, html); }
    void markup(QStringView html) { AppendJsStringContent(out, html); }
    void text(QStringView text) { AppendJsHtmlText(out, text); }
    // Digits, blanks and separators: nothing to escape.
    void date(const std::optional<ws::TXSDateTime>& utc, const qev::TimeZoneRuleSource* rules) {
        AppendLocalDateText(out, utc, rules);
    }
};

// A description: carriage returns and backspaces as blanks, line feeds as
// "<br />" or blanks, the rest as text.
template <class Sink>
void WriteDescription(Sink& sink, QStringView description, bool keepLineBreaks) {
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            sink.text(description.mid(runStart, end - runStart));
    };
    for (qsizetype i = 0; i < description.size(); ++i) {
        const char16_t u = description[i].unicode();
        if (u != u'\r' && u != 8 && u != u'\n')
            continue;
        flush(i);
        if (u == u'\n' && keepLineBreaks)
            sink.markup(QLatin1String("<br />"));
        else
            sink.markup(QLatin1String(" "));
        runStart = i + 1;
    }
    flush(description.size());
}

// The popup of one read (see VehiclePopupHtml).
template <class Sink>
void WriteVehiclePopup(Sink& sink, QStringView plate, QStringView description, bool keepLineBreaks,
                       const ws::msgGps& read, const qev::TimeZoneRuleSource* rules) {
    // Popup pieces: a black caption and a grey value followed by a blank line.
    const auto caption = [&](auto text) {
        sink.markup(QLatin1String("<font color='black'>"));
        sink.markup(text);
        sink.markup(QLatin1String("</font><font color='gray'>"));
    };
    const auto valueEnd = [&] { sink.markup(QLatin1String("<br /><br /></font>")); };
    sink.markup(QLatin1String("<html><body><p class='popupFont' style='width:350px;'>"
                              "<font color='black'><strong>"));
    sink.text(plate);
    sink.markup(QLatin1String("</strong><br /><br /></font>"));
    caption(QStringView(u"Descripci\u00f3n: "));
    WriteDescription(sink, description, keepLineBreaks);
    valueEnd();
    caption(QStringView(u"Posici\u00f3n actual: "));
    sink.text(GetJsonStringValue(read.Address, QStringLiteral("display_name")));
    valueEnd();
    caption(QLatin1String("Velocidad actual: "));
    sink.text(FormatSpeed(read.Speed));
    sink.markup(QLatin1String(" km/h"));
    valueEnd();
    caption(QStringView(u"\u00daltima lectura recibida: "));
    sink.date(read.dateGPS, rules);
    valueEnd();
    for (const ws::OBD2Metric& metric : read.ODB2Detail) {
        sink.markup(QLatin1String("<font color='black'>"));
        sink.text(ObdFieldCaption(metric.MetricType));
        sink.markup(QLatin1String("</font><font color='gray'>"));
        sink.text(metric.MetricValue);
        valueEnd();
    }
    sink.markup(QLatin1String("</p></body></html>"));
}

// A picture path as the page takes it: backslashes written as slashes.
QString PagePicture(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Writes one addActualPosition call, exactly as PageCalls::addActualPosition
// writes it; plateLiteral and pictureLiteral are the plate and the picture
// already written as script strings.
void AppendMarkerCall(QString& out, const QString& plateLiteral, QStringView plate,
                      QStringView description, bool keepLineBreaks, const ws::msgGps& read,
                      const QString& pictureLiteral, const qev::TimeZoneRuleSource* rules) {
    out.append(QLatin1String("addActualPosition("));
    out.append(plateLiteral);
    out.append(QLatin1String(", "));
    AppendPageNumber(out, read.Longitude);
    out.append(QLatin1String(", "));
    AppendPageNumber(out, read.Latitude);
    out.append(QLatin1String(", \""));
    ScriptSink sink{out};
    WriteVehiclePopup(sink, plate, description, keepLineBreaks, read, rules);
    out.append(QLatin1String("\", "));
    out.append(pictureLiteral);
    out.append(QLatin1String(", "));
    out.append(plateLiteral);
    out.append(QLatin1Char(')'));
}

// What each vehicle's calls repeat, made once per entry: its description,
// and its plate and picture as script strings. Made in order on one thread,
// since finding a picture may convert an icon file.
struct EntryTexts {
    QString description;
    QString plateLiteral;
    QString pictureLiteral;
};

std::vector<EntryTexts> MakeEntryTexts(const ws::ArrayOfPlateTramaGPS& positions,
                                       VehiclePictures& pictures) {
    std::vector<EntryTexts> texts(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const ws::PlateTramaGPS& entry = positions[i];
        if (entry.trama.empty())
            continue;
        const ws::PlateInfo* info = pictures.info(entry.Plate);
        texts[i] = {info ? info->Description : QString(), JsString(entry.Plate),
                    JsString(PagePicture(pictures.pictureFor(entry.Plate)))};
    }
    return texts;
}

// Calls perCall for every marker call of the entries [from, to), in order,
// with a writer of the call's text: write(out) appends it to out.
template <class PerCall>
void ForEachMarkerCall(const ws::ArrayOfPlateTramaGPS& positions,
                       const std::vector<EntryTexts>& texts, std::size_t from, std::size_t to,
                       bool keepLineBreaks, const qev::TimeZoneRuleSource& rules, PerCall perCall) {
    for (std::size_t i = from; i < to; ++i) {
        const ws::PlateTramaGPS& entry = positions[i];
        const EntryTexts& text = texts[i];
        for (const ws::msgGps& read : entry.trama)
            perCall([&](QString& out) {
                AppendMarkerCall(out, text.plateLiteral, entry.Plate, text.description,
                                 keepLineBreaks, read, text.pictureLiteral, &rules);
            });
    }
}

// Another source's rules looked up by one thread at a time, so that the
// memos of several threads can share it.
class SerialTimeZoneRules final : public qev::TimeZoneRuleSource {
public:
    explicit SerialTimeZoneRules(std::shared_ptr<const qev::TimeZoneRuleSource> source)
        : source_(std::move(source)) {}
    qev::TimeZoneRule ruleForYear(int year) const override {
        const std::lock_guard lock(mutex_);
        return source_->ruleForYear(year);
    }

private:
    std::shared_ptr<const qev::TimeZoneRuleSource> source_;
    mutable std::mutex mutex_;
};

// A large fleet's calls are written by several threads, each into its own
// part, a run of whole entries of about the same number of reads; the parts
// are joined in order. Below this many reads per thread one thread writes all.
constexpr qsizetype kReadsPerThread = 1500;
constexpr unsigned kMostThreads = 8;

// The marker calls of all entries, each as kCallStart + call + kCallEnd,
// appended to script.
void AppendWrappedMarkerCalls(QString& script, const ws::ArrayOfPlateTramaGPS& positions,
                              const std::vector<EntryTexts>& texts, qsizetype reads,
                              bool keepLineBreaks) {
    const auto rules = std::make_shared<const SerialTimeZoneRules>(qev::currentTimeZoneRules());
    const auto writeRange = [&](QString& out, std::size_t from, std::size_t to) {
        // One zone look-up per year for the range, not one per read.
        const qev::MemoTimeZoneRules memo(rules);
        ForEachMarkerCall(positions, texts, from, to, keepLineBreaks, memo,
                          [&out](const auto& write) {
                              out.append(PageScriptBatcher::kCallStart);
                              write(out);
                              out.append(PageScriptBatcher::kCallEnd);
                          });
    };
    const unsigned threads = unsigned(std::clamp<qsizetype>(
        reads / kReadsPerThread, 1,
        std::min<qsizetype>(kMostThreads, std::max(1u, std::thread::hardware_concurrency()))));
    if (threads <= 1) {
        writeRange(script, 0, positions.size());
        return;
    }
    // Entries split where the running count of reads passes each share.
    std::vector<std::size_t> bounds{0};
    qsizetype passed = 0;
    for (std::size_t i = 0; i < positions.size() && bounds.size() < threads; ++i) {
        passed += qsizetype(positions[i].trama.size());
        if (passed * threads >= reads * qsizetype(bounds.size()))
            bounds.push_back(i + 1);
    }
    bounds.push_back(positions.size());
    const std::size_t partCount = bounds.size() - 1;
    std::vector<QString> parts(partCount);
    std::vector<std::exception_ptr> failures(partCount);
    {
        std::vector<std::jthread> workers;
        for (std::size_t k = 1; k < partCount; ++k)
            workers.emplace_back([&, k] {
                try {
                    parts[k].reserve((reads / qsizetype(partCount) + 1) * kWrappedCallReserve);
                    writeRange(parts[k], bounds[k], bounds[k + 1]);
                } catch (...) {
                    failures[k] = std::current_exception();
                }
            });
        // The first part straight into the script, on this thread.
        try {
            writeRange(script, bounds[0], bounds[1]);
        } catch (...) {
            failures[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    for (QString& part : parts) {
        script.append(part);
        part = QString();
    }
}

} // namespace

const ws::PlateInfo* FindPlateInfo(const ws::ArrayOfPlateInfo& plates, const QString& plate) {
    for (const ws::PlateInfo& p : plates)
        if (p.Plate == plate)
            return &p;
    return nullptr;
}

QString DescriptionHtml(const QString& description, bool keepLineBreaks) {
    QString html;
    HtmlSink sink{html};
    WriteDescription(sink, description, keepLineBreaks);
    return html;
}

QString FormatSpeed(double speed) {
    QString text = FormatPageNumber(speed);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

void AppendLocalDateText(QString& out, const std::optional<ws::TXSDateTime>& utc,
                         const qev::TimeZoneRuleSource* rules) {
    if (!utc)
        return;
    const double local = rules ? qev::UTCToLocalDateTime(utc->toDayCount(), *rules)
                               : qev::UTCToLocalDateTime(utc->toDayCount());
    // The day count holds the local clock reading; shown as it stands.
    const QDateTime clock = ws::TXSDateTime::fromDayCount(local).toQDateTime();
    const QDate date = clock.date();
    if (date.year() < 0 || date.year() > 9999) {
        out.append(clock.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        return;
    }
    // "dd/MM/yyyy hh:mm:ss", written digit by digit: formatting with a
    // pattern costs more than the rest of a popup.
    const QTime time = clock.time();
    char text[19];
    const auto two = [&text](int at, int value) {
        text[at] = char('0' + value / 10);
        text[at + 1] = char('0' + value % 10);
    };
    two(0, date.day());
    text[2] = '/';
    two(3, date.month());
    text[5] = '/';
    two(6, date.year() / 100);
    two(8, date.year() % 100);
    text[10] = ' ';
    two(11, time.hour());
    text[13] = ':';
    two(14, time.minute());
    text[16] = ':';
    two(17, time.second());
    out.append(QLatin1String(text, 19));
}

QString LocalDateText(const std::optional<ws::TXSDateTime>& utc,
                      const qev::TimeZoneRuleSource* rules) {
    QString text;
    AppendLocalDateText(text, utc, rules);
    return text;
}

QString VehiclePopupHtml(const QString& plate, const QString& description, bool keepLineBreaks,
                         const ws::msgGps& read, const qev::TimeZoneRuleSource* rules) {
    QString html;
    HtmlSink sink{html};
    WriteVehiclePopup(sink, plate, description, keepLineBreaks, read, rules);
    return html;
}

QString GetPlateIconFile(const ws::ArrayOfPlateInfo& plates, const QString& plate,
                         const QString& iconsFolder) {
    const ws::PlateInfo* info = FindPlateInfo(plates, plate);
    return info ? PlateIconFile(*info, iconsFolder) : QString();
}

QString PlateIconFile(const ws::PlateInfo& vehicle, const QString& iconsFolder) {
    if (vehicle.icon.isEmpty())
        return {};
    const QString file = iconsFolder + vehicle.icon;
    return QFileInfo(file).isFile() ? file : QString();
}

QString BitmapFileToPng(const QString& fileName, const QString& tempFolder) {
    const QFileInfo source(fileName);
    if (!source.isFile())
        return {};
    const QString target = tempFolder + source.completeBaseName() + QStringLiteral(".png");
    const QString stamp = SourceStamp(source);
    // An earlier conversion of the same bitmap serves as it stands.
    {
        QImageReader existing(target, "png");
        if (existing.canRead() && existing.text(kSourceKey) == stamp)
            return target;
    }
    QImage bitmap;
    if (!bitmap.load(fileName))
        return {};
    // Read as 24-bit colour: whatever alpha the file had is dropped, and the
    // colour of the top-left pixel is the one made transparent.
    bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
    QImage png = bitmap;
    MakeBitmapTransparent(png, bitmap.pixelColor(0, 0));
    png.setText(kSourceKey, stamp);
    // Written aside and renamed into place: the refresh and the start-up may
    // convert the same bitmap at once, and the page may be reading the file.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || !png.save(&out, "png") || !out.commit())
        return {};
    return target;
}

QImage PlateListIcon(const QString& fileName) {
    return ListIconPicture(fileName, kListIconSize);
}

PlateList MakePlateList(ws::ArrayOfPlateInfo plates, const QString& iconsFolder) {
    PlateList list;
    list.plates = std::make_shared<const ws::ArrayOfPlateInfo>(std::move(plates));
    const ws::ArrayOfPlateInfo& all = *list.plates;
    const auto count = qsizetype(all.size());
    list.byPlate.reserve(count);
    list.entries.reserve(count);
    list.iconFiles.reserve(count);
    // Each icon name is looked for on disk once.
    QHash<QString, QString> fileOfIcon;
    for (qsizetype i = 0; i < count; ++i) {
        const ws::PlateInfo& p = all[std::size_t(i)];
        // The first vehicle of a plate gives its description and icon.
        qsizetype at = list.byPlate.value(p.Plate, -1);
        if (at < 0)
            list.byPlate.insert(p.Plate, at = i);
        const ws::PlateInfo& first = all[std::size_t(at)];
        list.entries.append(
            PlateListEntry(p.Plate, PlateDescriptionText(first.Description, false)));
        auto file = fileOfIcon.constFind(first.icon);
        if (file == fileOfIcon.constEnd())
            file = fileOfIcon.insert(first.icon, PlateIconFile(first, iconsFolder));
        list.iconFiles.append(*file);
        if (!file->isEmpty() && !list.listIcons.contains(*file))
            if (QImage icon = PlateListIcon(*file); !icon.isNull())
                list.listIcons.insert(*file, std::move(icon));
    }
    return list;
}

VehiclePictures::VehiclePictures(const ws::ArrayOfPlateInfo& plates, QString iconsFolder,
                                 QString tempFolder)
    : iconsFolder_(std::move(iconsFolder)), tempFolder_(std::move(tempFolder)) {
    byPlate_.reserve(static_cast<qsizetype>(plates.size()));
    for (const ws::PlateInfo& p : plates)
        if (!byPlate_.contains(p.Plate))
            byPlate_.insert(p.Plate, &p); // the first vehicle with a plate wins
}

const ws::PlateInfo* VehiclePictures::info(const QString& plate) const {
    return byPlate_.value(plate, nullptr);
}

QString VehiclePictures::pictureFor(const QString& plate) {
    const ws::PlateInfo* vehicle = info(plate);
    if (!vehicle || vehicle->icon.isEmpty() || tempFolder_.isEmpty())
        return QStringLiteral("qev.jpg");
    // Looked up by the icon's name: the folder is the same for every vehicle,
    // and joining it to each name cost more than the look-up.
    auto it = converted_.find(vehicle->icon);
    if (it == converted_.end()) {
        const QString iconFile = iconsFolder_ + vehicle->icon;
        it = converted_.insert(vehicle->icon, QFileInfo(iconFile).isFile()
                                                  ? BitmapFileToPng(iconFile, tempFolder_)
                                                  : QString());
    }
    return it->isEmpty() ? QStringLiteral("qev.jpg") : *it;
}

QStringList VehicleMarkerCalls(const ws::ArrayOfPlateTramaGPS& positions, bool keepLineBreaks,
                               VehiclePictures& pictures, bool onlySelectedPlate,
                               const QString& selectedPlate) {
    QStringList calls;
    // One zone look-up for the whole set, not one per read.
    const qev::MemoTimeZoneRules rules(qev::currentTimeZoneRules());
    ForEachMarkerCall(positions, MakeEntryTexts(positions, pictures), 0, positions.size(),
                      keepLineBreaks, rules, [&](const auto& write) {
                          QString call;
                          call.reserve(kMarkerCallReserve);
                          write(call);
                          calls.append(std::move(call));
                      });
    if (onlySelectedPlate)
        calls.append(PageCalls::onlyVisibleThisVehicle(selectedPlate));
    return calls;
}

bool SameDrawing(const VehicleDrawing& a, const VehicleDrawing& b) {
    if (a.iconsFolder != b.iconsFolder || a.tempFolder != b.tempFolder ||
        a.keepLineBreaks != b.keepLineBreaks || a.onlySelectedPlate != b.onlySelectedPlate ||
        a.selectedPlate != b.selectedPlate || a.plates->size() != b.plates->size())
        return false;
    if (a.plates == b.plates)
        return true;
    for (std::size_t i = 0; i < a.plates->size(); ++i) {
        const ws::PlateInfo& x = (*a.plates)[i];
        const ws::PlateInfo& y = (*b.plates)[i];
        if (x.Plate != y.Plate || x.Description != y.Description || x.icon != y.icon)
            return false;
    }
    return true;
}

QStringList LastPositionsCalls(const ws::ArrayOfPlateTramaGPS& positions,
                               const VehicleDrawing& drawing) {
    VehiclePictures pictures(*drawing.plates, drawing.iconsFolder, drawing.tempFolder);
    QStringList calls{PageCalls::clearActualPositions()};
    calls += VehicleMarkerCalls(positions, drawing.keepLineBreaks, pictures,
                                drawing.onlySelectedPlate, drawing.selectedPlate);
    return calls;
}

QString VehicleCallsScript(const ws::ArrayOfPlateTramaGPS& positions, const VehicleDrawing& drawing,
                           bool clearFirst) {
    const qsizetype reads = CountReads(positions);
    const qsizetype count = (clearFirst ? 1 : 0) + reads + (drawing.onlySelectedPlate ? 1 : 0);
    // The batch's rule: nothing for no call, a single call as it stands,
    // else every call in its own try block.
    QString script;
    if (count == 0)
        return script;
    if (count == 1) {
        if (clearFirst)
            return PageCalls::clearActualPositions();
        if (drawing.onlySelectedPlate)
            return PageCalls::onlyVisibleThisVehicle(drawing.selectedPlate);
    }
    const auto wrapped = [&](const auto& write) {
        script.append(PageScriptBatcher::kCallStart);
        write(script);
        script.append(PageScriptBatcher::kCallEnd);
    };
    script.reserve(count * kWrappedCallReserve);
    if (clearFirst)
        wrapped([](QString& out) { out.append(PageCalls::clearActualPositions()); });
    VehiclePictures pictures(*drawing.plates, drawing.iconsFolder, drawing.tempFolder);
    const std::vector<EntryTexts> texts = MakeEntryTexts(positions, pictures);
    if (count == 1) { // the one read's call alone
        const qev::MemoTimeZoneRules rules(qev::currentTimeZoneRules());
        ForEachMarkerCall(positions, texts, 0, positions.size(), drawing.keepLineBreaks, rules,
                          [&](const auto& write) { write(script); });
    } else {
        AppendWrappedMarkerCalls(script, positions, texts, reads, drawing.keepLineBreaks);
    }
    if (drawing.onlySelectedPlate)
        wrapped([&](QString& out) {
            out.append(PageCalls::onlyVisibleThisVehicle(drawing.selectedPlate));
        });
    script.squeeze();
    return script;
}

qsizetype CountReads(const ws::ArrayOfPlateTramaGPS& positions) {
    qsizetype reads = 0;
    for (const ws::PlateTramaGPS& entry : positions)
        reads += qsizetype(entry.trama.size());
    return reads;
}

VehicleSliceWriter::VehicleSliceWriter(std::shared_ptr<const ws::ArrayOfPlateTramaGPS> positions,
                                       VehicleDrawing drawing, qsizetype sliceReads)
    : positions_(std::move(positions)), drawing_(std::move(drawing)),
      pictures_(*drawing_.plates, drawing_.iconsFolder, drawing_.tempFolder),
      sliceReads_(std::max<qsizetype>(1, sliceReads)) {}

QString VehicleSliceWriter::next() {
    const ws::ArrayOfPlateTramaGPS& positions = *positions_;
    std::vector<PageCalls::FleetPosition> run;
    run.reserve(std::size_t(sliceReads_));
    // The pictures of the run by index, and each picture's index in it.
    QStringList runPictures;
    QHash<QString, int> pictureIndex;
    const qsizetype firstRow = row_;
    for (; entry_ < positions.size() && qsizetype(run.size()) < sliceReads_; ++entry_, read_ = 0) {
        const ws::PlateTramaGPS& entry = positions[entry_];
        if (read_ >= entry.trama.size())
            continue;
        const QString picture = PagePicture(pictures_.pictureFor(entry.Plate));
        auto at = pictureIndex.constFind(picture);
        if (at == pictureIndex.constEnd()) {
            at = pictureIndex.insert(picture, int(runPictures.size()));
            runPictures.append(picture);
        }
        for (; read_ < entry.trama.size() && qsizetype(run.size()) < sliceReads_; ++read_) {
            const ws::msgGps& read = entry.trama[read_];
            run.push_back({entry.Plate, read.Longitude, read.Latitude, *at});
            ++row_;
        }
        if (read_ < entry.trama.size())
            break; // the run is full inside this entry: the next one goes on from here
    }
    if (run.empty())
        return {};
    // The last run: no read left in any entry.
    while (entry_ < positions.size() && read_ >= positions[entry_].trama.size()) {
        ++entry_;
        read_ = 0;
    }
    QString script = PageCalls::addActualPositions(runPictures, firstRow, run);
    if (!std::exchange(begun_, true))
        script.prepend(PageCalls::beginActualPositions() + QLatin1Char(';'));
    if (entry_ >= positions.size()) {
        script += QLatin1Char(';') + PageCalls::endActualPositions();
        if (drawing_.onlySelectedPlate)
            script += QLatin1Char(';') + PageCalls::onlyVisibleThisVehicle(drawing_.selectedPlate);
    }
    return script;
}

QStringList VehicleSliceScripts(const ws::ArrayOfPlateTramaGPS& positions,
                                const VehicleDrawing& drawing, qsizetype sliceReads) {
    // Not owned: the positions outlive the writer.
    VehicleSliceWriter writer(std::shared_ptr<const ws::ArrayOfPlateTramaGPS>(
                                  std::shared_ptr<const ws::ArrayOfPlateTramaGPS>(), &positions),
                              drawing, sliceReads);
    QStringList scripts;
    for (QString script = writer.next(); !script.isNull(); script = writer.next())
        scripts.append(std::move(script));
    return scripts;
}

QStringList VehicleDrawingScripts(const ws::ArrayOfPlateTramaGPS& positions,
                                  const VehicleDrawing& drawing, bool clearFirst) {
    if (CountReads(positions) > kSlicedFleetReads)
        return VehicleSliceScripts(positions, drawing, kFleetSliceReads);
    QString script = VehicleCallsScript(positions, drawing, clearFirst);
    return script.isEmpty() ? QStringList() : QStringList{std::move(script)};
}

const ws::msgGps* ReadAtRow(const ws::ArrayOfPlateTramaGPS& positions, qsizetype row,
                            const QString& plate) {
    if (row < 0)
        return nullptr;
    for (const ws::PlateTramaGPS& entry : positions) {
        const auto count = qsizetype(entry.trama.size());
        if (row < count)
            return entry.Plate == plate ? &entry.trama[std::size_t(row)] : nullptr;
        row -= count;
    }
    return nullptr;
}

QList<QPoint> IconFlightPath(const QPoint& pointer, int labelWidth) {
    const int a = labelWidth + 60;
    const double x = pointer.x() - a;
    const double y = pointer.y();
    const int distance = qRound(std::hypot(x, y));
    QList<QPoint> path;
    if (distance == 0)
        return path;
    for (int i = 1; i <= distance / kFlightStep; ++i) {
        const double rest = distance - kFlightStep * i;
        path.append(QPoint(qRound(rest * x / distance + a), qRound(rest * y / distance)));
    }
    return path;
}
