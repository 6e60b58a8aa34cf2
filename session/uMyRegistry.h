#pragma once
// Settings of the program and of the library, and everything the two hand each
// other, as values under one key of the current user. Every call opens the
// store, reads or writes one value and closes it again: nothing is cached, so a
// value written by another process is seen by the next read.

#include <QString>
#include <stdexcept>

// The key every caller passes.
inline const QString kQevRegKey = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");

// Raised when a value exists with another kind than the one asked for
// (a text read as an integer, say).
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteRegString(const QString& key, const QString& name, const QString& value);
QString ReadRegString(const QString& key, const QString& name, const QString& defaultValue);
void WriteRegInteger(const QString& key, const QString& name, int value);
// The stored integer, or -1 when the value does not exist.
int ReadRegInteger(const QString& key, const QString& name);
// ReadRegInteger with -1 (missing, or stored as -1) replaced by the default.
int ReadRegIntegerDef(const QString& key, const QString& name, int defaultValue);
void WriteRegFloat(const QString& key, const QString& name, double value);
double ReadRegFloat(const QString& key, const QString& name, double defaultValue);

// True exactly when "debug" holds 1.
bool IsDebugMode();
// The program folder with a trailing separator, from "appPath" (filled with the
// running executable's folder when empty).
QString GetAppPath();
