/*
 * Plays a voice note received as bytes. PlayVoiceNoteAudio writes the bytes to a fixed .amr file
 * in the temp folder, has the current converter turn it into a .wav, and hands that file to the
 * current player, reporting any failure in a message box. The converter and player are
 * process-wide defaults (an ffmpeg process and a Qt Multimedia player), which SetAudioConverter
 * and SetAudioPlayer can replace; passing nullptr restores the default. Because the file names are
 * fixed, each note overwrites the previous one.
 */
#include "fleet/uVoiceNote.h"

#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QUrl>

#include <exception>

namespace {

const char kAmrFile[] = "notadevoz.amr";
const char kWavFile[] = "notadevoz.wav";
const char kCaption[] = "Nota de voz";

// Qt Multimedia's player, made on first use and kept.
class MultimediaPlayer : public IAudioPlayer {
public:
    void stop() override {
        if (player_) {
            player_->stop();
            // Dropping the source stops the player from holding the file that the next note
            // rewrites.
            player_->setSource(QUrl());
        }
    }
    bool play(const QString& file, QString& error) override {
        // Without a sound output the media back end cannot build its audio
        // path, and some back ends bring the program down trying.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            error = QStringLiteral("no hay ninguna salida de sonido.");
            return false;
        }
        // Made lazily on the first play and kept for later notes.
        if (!player_) {
            player_ = std::make_unique<QMediaPlayer>();
            output_ = std::make_unique<QAudioOutput>();
            player_->setAudioOutput(output_.get());
        }
        player_->setSource(QUrl::fromLocalFile(file));
        // Only an error already set when setSource returns is caught here.
        if (player_->error() != QMediaPlayer::NoError) {
            error = player_->errorString();
            return false;
        }
        player_->play();
        return true;
    }

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

// Null means that the static default is used.
IAudioConverter* converterOverride = nullptr;
IAudioPlayer* playerOverride = nullptr;

} // namespace

QStringList FfmpegConverter::Arguments(const QString& from, const QString& to) {
    // "-y" overwrites the output, "-nostdin" keeps ffmpeg from reading input, only errors are
    // logged, and "-f wav" forces WAV whatever the extension.
    return {QStringLiteral("-y"),    QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-i"),       from,
            QStringLiteral("-f"),    QStringLiteral("wav"),      to};
}

bool FfmpegConverter::convert(const QString& from, const QString& to, QString& error) {
    QProcess process;
    // Merged, so readAll returns ffmpeg's error text for the message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program_, Arguments(from, to));
    if (!process.waitForStarted()) {
        error = QStringLiteral("No se pudo iniciar el conversor de audio (%1).").arg(program_);
        return false;
    }
    if (!process.waitForFinished(timeoutMs_)) {
        // Killed, then waited on, so the process is gone before returning.
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("El conversor de audio no terminó a tiempo.");
        return false;
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("El conversor de audio falló: ") +
                (output.isEmpty() ? QString::number(process.exitCode()) : output);
        return false;
    }
    // A missing file also has size 0 and fails here.
    if (QFileInfo(to).size() <= 0) {
        error = QStringLiteral("El conversor de audio no produjo ningún sonido.");
        return false;
    }
    return true;
}

IAudioConverter& CurrentAudioConverter() {
    static FfmpegConverter ffmpeg;
    return converterOverride ? *converterOverride : ffmpeg;
}

IAudioPlayer& CurrentAudioPlayer() {
    static MultimediaPlayer player;
    return playerOverride ? *playerOverride : player;
}

void SetAudioConverter(IAudioConverter* converter) {
    converterOverride = converter;
}

void SetAudioPlayer(IAudioPlayer* player) {
    playerOverride = player;
}

bool PlayVoiceNoteAudio(const QByteArray& audio) {
    if (audio.isEmpty())
        return false;
    const auto fail = [](const QString& text) {
        MyMessageBox(text, QString::fromUtf8(kCaption), MB_OK);
        return false;
    };
    IAudioPlayer& player = CurrentAudioPlayer();
    // Stopped before the files are removed and rewritten.
    player.stop();
    QString tempFolder;
    try {
        tempFolder = GetTempFolder();
    } catch (const std::exception& e) {
        // No folder to write the note to (the cache folder cannot be made).
        return fail(QStringLiteral("No se pudo guardar la nota de voz: ") +
                    QString::fromUtf8(e.what()));
    }
    const QDir temp(tempFolder);
    const QString amr = temp.filePath(QLatin1String(kAmrFile));
    const QString wav = temp.filePath(QLatin1String(kWavFile));
    QFile::remove(amr);
    QFile file(amr);
    // Fails unless every byte was written and flushed.
    if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size() || !file.flush())
        return fail(QStringLiteral("No se pudo guardar la nota de voz: ") + file.errorString());
    file.close();
    // Removing the old wav means a converter that writes nothing fails the size check, instead of
    // replaying the previous note.
    QFile::remove(wav);
    QString error;
    if (!CurrentAudioConverter().convert(amr, wav, error))
        return fail(error);
    if (!player.play(wav, error))
        return fail(QStringLiteral("No se pudo reproducir la nota de voz: ") + error);
    return true;
}
