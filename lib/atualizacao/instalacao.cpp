// The staged install: the verified application is copied beside the installed one and checked
// there; a detached script swaps the two once this process has ended, and the app quits.
#include "atualizacao/atualizador.h"
#include "atualizacao/pacote_do_app.h"
#include "atualizacao/script_de_troca.h"
#include "base/arquivos.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "nucleo/analytics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

FalhaAtualizacao instalarFalhou(const QString& detalhe) {
    return FalhaAtualizacao(u"atual_erro_instalar"_s, detalhe);
}

} // namespace

QCoro::Task<> Atualizador::instalar() {
    if (!m_oferta || !m_appPronto)
        co_return;
    auto vivo = guarda(this);
    const Oferta oferta = *m_oferta;
    const QString app = *m_appPronto;
    m_fase = FaseAtualizacao::instalando;
    emit mudou();
    try {
        co_await _instalarNoLinux(app, oferta);
        // Without an exit hook nothing more happens: the phase stays instalando.
        co_return;
    } catch (const FalhaAtualizacao& e) {
        if (!vivo)
            co_return;
        _falhar(e.codigo(), e.detalhe());
    } catch (const std::exception& e) {
        if (!vivo)
            co_return;
        _falhar(u"atual_erro_instalar"_s, textoDoErro(e));
    }
    emit mudou();
}

QCoro::Task<> Atualizador::_instalarNoLinux(QString app, Oferta oferta) {
    // Only the install folder this program was started from is replaced: a program run from
    // anywhere else (a build tree) has no folder the swap could put the new version into.
    const std::optional<QString> bundle = _bundleDoApp();
    if (!bundle)
        throw FalhaAtualizacao(
            u"atual_erro_sem_instalacao"_s,
            u"programa fora de uma pasta instalada: "_s +
                (programa.isEmpty() ? QCoreApplication::applicationFilePath() : programa));
    const QString destino = *bundle;
    if (const std::optional<QString> motivo = motivoParaNaoTrocar(destino))
        throw FalhaAtualizacao(*motivo, destino);

    const QString novo = destino + u".novo"_s;
    _apagar(novo);
    auto vivo = guarda(this);
    {
        // Plain arguments to the program itself: no shell reads the paths.
        auto copia = std::make_unique<QProcess>();
        copia->setProgram(u"/bin/cp"_s);
        copia->setArguments({u"-a"_s, u"--"_s, app, novo});
        copia->setStandardInputFile(QProcess::nullDevice());
        copia->start();
        const bool terminou =
            co_await esperarProcesso(copia.get(), FaseDoProcesso::fim, limiteDaCopia);
        if (!vivo)
            co_return;
        if (!terminou) {
            copia->kill();
            copia->waitForFinished(1000);
            throw instalarFalhou(u"cp passou de "_s + QString::number(limiteDaCopia.count()) +
                                 u" ms"_s);
        }
        if (copia->error() == QProcess::FailedToStart)
            throw instalarFalhou(u"cp não começou: "_s + copia->errorString());
        if (copia->exitStatus() != QProcess::NormalExit || copia->exitCode() != 0)
            throw instalarFalhou(u"cp saiu "_s + QString::number(copia->exitCode()) + u": "_s +
                                 QString::fromLocal8Bit(copia->readAllStandardError()).trimmed());
    }
    const QString versao =
        _plist(novo, QString::fromUtf16(PacoteDoApp::chaveVersao)).value_or(QString());
    // A version written with fewer than three numbers passed the download's check; the copy
    // must say the offered version exactly.
    if (versao != oferta.versao().texto())
        throw instalarFalhou(u"cópia ficou com versão "_s + versao);

    const QString script =
        QDir(pasta()).filePath(u"instalar-"_s + oferta.versao().completa() + u".sh"_s);
    const QString log = QDir(pasta()).filePath(u"troca.log"_s);
    const qint64 pid = pidNaTroca.value_or(QCoreApplication::applicationPid());
    gravarInteiro(script, scriptDeTroca(destino, log, novo, pid, tentativasDaTroca).toUtf8(),
                  Sigilo::segredo);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Detached (Qt starts it in a session of its own): outside this app's process group, so
    // neither the exit clean-up nor the next start's sweep of leftover groups reaches it.
    QProcess troca;
    troca.setProgram(u"/bin/sh"_s);
    troca.setArguments({script});
    troca.setStandardInputFile(QProcess::nullDevice());
    troca.setStandardOutputFile(QProcess::nullDevice());
    troca.setStandardErrorFile(QProcess::nullDevice());
    qint64 pidDoScript = 0;
    if (!troca.startDetached(&pidDoScript))
        throw instalarFalhou(u"não consegui começar "_s + script + u": "_s + troca.errorString());
    m_pidDoScript = pidDoScript;
    anotarDiagnostico(u"atualização: troca de "_s + destino + u" iniciada (script "_s + script +
                      u')');

    Analytics::evento(u"atualizacao_instalada"_s, {{u"para"_s, oferta.versao().completa()}});
    // The event leaves before the app quits.
    co_await Analytics::enviarAgora();
    if (!vivo)
        co_return;
    if (sairDoApp)
        co_await sairDoApp();
}

std::optional<QString> Atualizador::motivoParaNaoTrocar(const QString& destino) const {
    if (destino.contains(u"/AppTranslocation/"_s))
        return u"atual_erro_translocation"_s;
    if (destino.startsWith(u"/Volumes/"_s))
        return u"atual_erro_volumes"_s;
    const QFileInfo info(destino);
    if (!info.isDir())
        return u"atual_erro_sem_escrita"_s;
    // The swap creates and renames entries beside the folder: its parent must take a new file.
    const QString sonda = QDir(info.absolutePath())
                              .filePath(u".tolvendo-escrita-"_s +
                                        QString::number(QCoreApplication::applicationPid()));
    QFile arquivo(sonda);
    const bool escreveu = arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                          arquivo.write("x") == 1 && arquivo.flush() &&
                          ::fsync(arquivo.handle()) == 0;
    arquivo.close();
    if (!escreveu || !QFile::remove(sonda)) {
        QFile::remove(sonda);
        return u"atual_erro_sem_escrita"_s;
    }
    return std::nullopt;
}

bool Atualizador::falhaDoLugar() const {
    static const QStringList codigos{u"atual_erro_sem_instalacao"_s, u"atual_erro_translocation"_s,
                                     u"atual_erro_volumes"_s};
    return m_fase == FaseAtualizacao::erro && m_codigo && codigos.contains(*m_codigo);
}

QString Atualizador::pastaDoApp() const {
    if (const std::optional<QString> bundle = _bundleDoApp())
        return *bundle;
    return QFileInfo(programa.isEmpty() ? QCoreApplication::applicationFilePath() : programa)
        .absolutePath();
}

void Atualizador::_apagar(const QString& pasta) {
    QDir dir(pasta);
    if (dir.exists())
        dir.removeRecursively();
}
