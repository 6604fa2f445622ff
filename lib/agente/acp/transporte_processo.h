#pragma once

#include "agente/acp/transporte.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>

class QProcess;

// The agent as a child process on stdio. Started without a shell: the application's
// environment, PATH replaced by the effective PATH when it is known, then `ambienteExtra`
// laid over it. Stopping it takes down the commands it started as well.
class TransporteDeProcesso : public AcpTransporte {
    Q_OBJECT
public:
    TransporteDeProcesso(QString programa, QStringList argumentos, QString pasta,
                         QMap<QString, QString> ambienteExtra, QObject* pai = nullptr);
    // Never blocks: a child still running is killed and left to be reaped on its own.
    ~TransporteDeProcesso() override;

    QCoro::Task<> abrir() override;
    void escrever(const QByteArray& linha) override;
    QCoro::Task<> encerrar() override;
    qint64 pid() const override;

    // The start takes milliseconds; the limit is for a stalled disk. The exit wait follows
    // a SIGKILL, so it is short.
    std::chrono::milliseconds limiteDoInicio{std::chrono::seconds(30)};
    std::chrono::milliseconds limiteDaSaida{std::chrono::seconds(3)};

private:
    void terminou(int codigo);

    QString m_programa;
    QStringList m_argumentos;
    QString m_pasta;
    QMap<QString, QString> m_ambienteExtra;
    QPointer<QProcess> m_processo;
    bool m_comecou = false;
    bool m_encerrando = false;
    bool m_acabou = false;
};
