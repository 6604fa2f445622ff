// Measures the memory the Google Play upload takes: a sparse bundle (1 GiB unless another size
// in MiB is given) goes to the fake Play, which runs in a process of its own so that only the
// uploader's memory is counted here. Prints this process's resident memory before the upload
// and its peak during it. Not a test: run it by hand from a build without sanitizers,
//     build/tests/medir_envio_play [MiB]
#include "agente/lojas/lojas.h"
#include "fakes/play_falsa.h"
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), or -1.
qint64 memoria(const QString& pid, const QByteArray& campo) {
    QFile f(u"/proc/"_s + pid + u"/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(campo + ':'))
            return linha.mid(campo.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString mib(qint64 kib) {
    return QString::number(kib / 1024.0, 'f', 1) + u" MiB"_s;
}

// The fake's side: serve until killed, after telling the parent where.
int servir(const QString& arquivoDaChave) {
    QFile f(arquivoDaChave);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    PlayFalsa play(f.readAll());
    std::printf("%s\n", qPrintable(play.raiz()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--falsa"_s)
        return servir(args.value(2));
    const qint64 tamanhoMib = args.size() > 1 ? args[1].toLongLong() : 1024;

    AmbienteTeste amb; // own HOME and no keychain: the account stays in memory
    const ChavesDeTeste chaves = ChavesDeTeste::rsa();
    const QString publica = amb.raiz() + u"/publica.pem"_s;
    escreverArquivo(publica, chaves.publica);

    QProcess falsa;
    falsa.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    falsa.start(app.applicationFilePath(), {u"--falsa"_s, publica});
    if (!falsa.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the fake Play did not start\n");
        return 1;
    }
    const QString raiz = QString::fromUtf8(falsa.readLine()).trimmed();
    costuras().raizDaPlay = raiz;
    costuras().tokenDaPlay = raiz + u"token"_s;

    const QString aab = amb.raiz() + u"/app-release.aab"_s;
    {
        QFile f(aab);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(tamanhoMib * 1024 * 1024))
            return 1;
    }
    aguardar(Cofre::gravar(u"play_service_account"_s, QString::fromUtf8(contaDeServicoDeTeste(
                                                          u"medida@teste"_s, chaves.privada))));

    const QString eu = QString::number(QCoreApplication::applicationPid());
    const qint64 antes = memoria(eu, "VmRSS");
    // Resets the peak, so that what follows is the upload's alone.
    QFile limpar(u"/proc/self/clear_refs"_s);
    const bool zerado = limpar.open(QIODevice::WriteOnly) && limpar.write("5") == 1;
    limpar.close();

    QElapsedTimer relogio;
    relogio.start();
    qint64 versionCode = -1;
    QString falha;
    try {
        versionCode =
            aguardar(Lojas::enviarParaPlay({}, aab, FaixaPlay::interna, u"com.exemplo.medida"_s),
                     60 * 60 * 1000);
    } catch (const ErroLoja& e) {
        falha = e.texto();
    }
    const qint64 ms = relogio.elapsed();
    const qint64 pico = memoria(eu, "VmHWM");
    const qint64 picoDaFalsa = memoria(QString::number(falsa.processId()), "VmHWM");
    falsa.kill();
    falsa.waitForFinished(10000);

    QTextStream saida(stdout);
    saida << "bundle: " << tamanhoMib << " MiB (sparse), uploaded in " << ms / 1000.0 << " s\n";
    if (!falha.isEmpty()) {
        saida << "upload failed: " << falha << "\n";
        return 1;
    }
    saida << "versionCode: " << versionCode << "\n";
    saida << "uploader resident memory before the upload: " << mib(antes) << "\n";
    saida << "uploader peak resident memory " << (zerado ? "during" : "over the whole run")
          << " the upload: " << mib(pico) << "\n";
    saida << "(the fake Play, holding the body it received, peaked at " << mib(picoDaFalsa)
          << ")\n";
    return 0;
}
