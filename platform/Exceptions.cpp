#include "Exceptions.h"

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

Exception::~Exception() = default;

QString OutOfMemoryMessage() { return QStringLiteral("Out of memory"); }

EListError::EListError(qint64 index)
    : Exception(QStringLiteral("List index out of bounds (%1)").arg(index)) {}

EReadError::EReadError() : EStreamError(QStringLiteral("Stream read error")) {}

EWriteError::EWriteError() : EStreamError(QStringLiteral("Stream write error")) {}

EFOpenError::EFOpenError(const QString& fileName, const QString& reason)
    : EFileStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason)) {}

EFCreateError::EFCreateError(const QString& fileName, const QString& reason)
    : EFileStreamError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason)) {}
