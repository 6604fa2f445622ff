#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// Archives made and read with libzip directly, apart from the code under test: crafted
// archives from outside, and what a packed archive really holds.

// One entry of a crafted archive. `modo` is the Unix mode in its external attributes (file
// type included: 0120777 for a link, 040755 for a folder); `comprimir` false stores it.
struct EntradaDeTeste {
    QString nome;
    QByteArray conteudo;
    quint32 modo = 0100644;
    bool comprimir = true;
};
Q_DECLARE_METATYPE(EntradaDeTeste)
Q_DECLARE_METATYPE(QList<EntradaDeTeste>)

// The archive of those entries, in order. Aborts the test program when libzip refuses.
QByteArray montarZip(const QList<EntradaDeTeste>& entradas);

// One entry as libzip reads it back.
struct EntradaLida {
    QString nome;          // guessed encoding, as unzip tools show it
    QString nomeEstrito;   // read strictly by the zip rules: UTF-8 only when flagged so
    int metodo = -1;       // ZIP_CM_*
    int sistema = -1;      // ZIP_OPSYS_*
    quint32 modo = 0;      // Unix mode from the external attributes
    qint64 modificado = 0; // epoch seconds
    QByteArray conteudo;
};

// Every entry, in archive order; an empty list and `ok` false when libzip cannot read it.
QList<EntradaLida> lerZip(const QByteArray& zip, bool* ok = nullptr);

// Every regular file beneath `pasta`, by path relative to it, with its bytes.
QMap<QString, QByteArray> arquivosSob(const QString& pasta);

// Text that deflates about as source code does, the same for the same seed: what a project
// zip packs.
QByteArray textoComoCodigo(qsizetype tamanho, quint32 semente);
