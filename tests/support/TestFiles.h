#pragma once
// Files the tests read, write and lock down in their temporary folders.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <gtest/gtest.h>

#include <sys/stat.h>

// The whole file; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes to the file, replacing what it held unless mode says otherwise (ReadWrite
// writes over its start and keeps the rest); a failure fails the test.
inline void WriteFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Truncate)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

inline void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}
