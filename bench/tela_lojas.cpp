// The stores screen with 200 projects whose folders exist: what one notification of the
// project list costs the screen (rows made again, with their package and bundle look-ups,
// laid out and painted), beside the look-ups alone for the same projects.
#include "casos.h"
#include "medidas.h"

#include "agente/lojas/lojas.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/lojas/lojas.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QJsonObject casoDaTelaDeLojas(int projetos, int vezes) {
    AmbienteTeste ambiente;
    registrarFontes();
    aguardar(Projetos::eu().carregar());
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1'760'000'000));
    // A mix as a person's machine has it: Flutter projects with a package, half of them with a
    // built bundle, web projects and others.
    for (int i = 0; i < projetos; ++i) {
        const QString pasta = QDir::homePath() + u"/projetos/p%1"_s.arg(i);
        switch (i % 4) {
        case 0:
            escreverArquivo(pasta + u"/build/app/outputs/bundle/release/app-release.aab"_s, "PK");
            [[fallthrough]];
        case 1:
            escreverArquivo(pasta + u"/pubspec.yaml"_s, "name: p\n");
            escreverArquivo(pasta + u"/android/app/build.gradle.kts"_s,
                            "defaultConfig { applicationId = \"com.exemplo.p%1\" }\n");
            break;
        case 2:
            escreverArquivo(pasta + u"/package.json"_s, "{}");
            break;
        default:
            QDir().mkpath(pasta);
        }
        Relogio::avancar(1000);
        aguardar(Projetos::eu().adotar(u"Projeto %1"_s.arg(i), pasta));
    }
    Relogio::soltar();

    Tema raiz;
    raiz.resize(1280, 900);
    auto* tela = new TelaLojas(&raiz);
    tela->resize(raiz.size());
    raiz.show();
    esperarAte([&] { return tela->conferencias() > 0; }, 30000);
    QCoreApplication::processEvents();

    QSignalSpy refeitas(tela, &TelaLojas::linhasRefeitas);
    QList<double> aviso;
    for (int i = 0; i < vezes; ++i) {
        // A frame apart, as changes a person makes come: a notice within the frame of the last
        // one waits for its end by design (one rebuild per frame), which is not its cost.
        QElapsedTimer quieto;
        quieto.start();
        while (quieto.elapsed() < 40)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int antes = int(refeitas.size());
        QElapsedTimer t;
        t.start();
        emit Projetos::eu().mudou();
        while (refeitas.size() == antes)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Laid out and painted, as the next frame shows it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tela->repaint();
        aviso << t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents(); // the old rows go
    }

    QList<double> consultas;
    const QList<ProjetoLocalPtr> lista = Projetos::eu().lista();
    for (int i = 0; i < vezes; ++i) {
        QElapsedTimer t;
        t.start();
        int achados = 0;
        for (const ProjetoLocalPtr& p : lista)
            if (p->existeNoDisco())
                achados += int(Lojas::pacoteAndroid(*p).has_value()) +
                           int(Lojas::acharAab(*p).has_value());
        consultas << t.nsecsElapsed() / 1e6;
        if (achados == 0)
            return {{u"erro"_s, u"no package or bundle was found"_s}};
    }
    return {{u"projetos"_s, projetos},
            {u"aviso"_s, percentis(aviso)},
            {u"consultas"_s, percentis(consultas)},
            {u"linhas"_s, tela->linhas().size()}};
}
