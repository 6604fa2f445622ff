#pragma once

#include "maquina/processo_vivo.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The registry of every long-running program the application starts on the person's
// behalf: it starts them with the effective PATH, keeps their capped output, and kills them
// all at exit. It sets no time limit of its own.
class Maquina : public QObject {
    Q_OBJECT
public:
    static Maquina& eu();

    // Never fails: a program that cannot start gives an entry that ended with 127. The
    // arguments go to the program as they are, through no shell. A bare program name is
    // looked up on the PATH the child gets.
    QCoro::Task<ProcessoVivoPtr> rodar(QString programa, QStringList argumentos, QString pasta,
                                       QString rotulo, QMap<QString, QString> ambiente = {},
                                       qint64 limiteBytes = 409600);
    // The person's own login shell (SHELL, else /bin/sh) with "-lc" and the line, label
    // "terminal": the project terminal runs what the person typed.
    QCoro::Task<ProcessoVivoPtr> rodarLinha(QString linha, QString pasta);
    void matar(const QString& id, bool aForca = false);
    // Stops every running tree at once, with the default patience.
    QCoro::Task<> matarTodos();
    void limparTerminados();

    QList<ProcessoVivoPtr> todos() const;   // newest first
    QList<ProcessoVivoPtr> rodando() const; // start order
    ProcessoVivoPtr emDestaque() const;     // newest running, or null
    bool ocupada() const;

signals:
    void mudou();

private:
    Maquina() = default;
    QList<ProcessoVivoPtr> m_processos; // start order
    qint64 m_proximo = 1;
};
