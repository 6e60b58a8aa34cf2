#pragma once
// Playing a recorded voice note: the AMR audio is written to "notadevoz.amr"
// in the program's temporary folder, converted to "notadevoz.wav" by an audio
// converter and played by an audio player. Converter and player are seams:
// the program uses ffmpeg and Qt Multimedia, tests put their own in.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class IAudioConverter {
public:
    virtual ~IAudioConverter() = default;
    // Converts the file from into to. True when to exists afterwards and is
    // not empty; otherwise false with the reason in error.
    virtual bool convert(const QString& from, const QString& to, QString& error) = 0;
};

class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;
    // Stops what plays and lets go of its file.
    virtual void stop() = 0;
    // Starts playing file; false with the reason in error when it cannot.
    virtual bool play(const QString& file, QString& error) = 0;
};

// ffmpeg, started with an argument list (no shell, no quoting), waited for at
// most timeoutMs; a time-out ends the process.
class FfmpegConverter : public IAudioConverter {
public:
    explicit FfmpegConverter(QString program = QStringLiteral("ffmpeg"), int timeoutMs = 30000)
        : program_(std::move(program)), timeoutMs_(timeoutMs) {}
    bool convert(const QString& from, const QString& to, QString& error) override;
    // The arguments it starts ffmpeg with.
    static QStringList Arguments(const QString& from, const QString& to);

private:
    QString program_;
    int timeoutMs_;
};

// The converter and player in use; the program's ones until a test sets its
// own (not owned; nullptr puts the program's back).
IAudioConverter& CurrentAudioConverter();
IAudioPlayer& CurrentAudioPlayer();
void SetAudioConverter(IAudioConverter* converter);
void SetAudioPlayer(IAudioPlayer* player);

// Writes audio (the decoded note) to the temporary AMR file, converts it and
// plays the WAV file. Nothing for empty audio. A step that fails shows its
// reason in a message box and ends the playing.
bool PlayVoiceNoteAudio(const QByteArray& audio);
