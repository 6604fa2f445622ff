// ctest-labels: plataforma janela
// ctest-timeout: 300
// The main window on a laptop's screen (Xvfb, 1366 × 768) under a real window manager
// (openbox): the window asks for more than fits, and its whole frame, title bar included,
// must still be on the screen.
#include "base/assincrono.h"
#include "janela_principal.h"
#include "plataforma/janela.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

class TestJanelaNoLaptop : public QObject {
    Q_OBJECT
public:
    explicit TestJanelaNoLaptop(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void quadroInteiroNaTela() {
        TV_EXIGIR(m_semX);
        TV_EXIGIR(Componentes::falta(u"openbox"_s));
        QApplication::setQuitOnLastWindowClosed(false);
        ClienteX x;
        OpenboxDeTeste gerente;
        TV_ESPERAR(x.temGerente(), 20000, gerente.erro());
        QVERIFY(x.ativar(x.criar("Sonda")));

        JanelaPrincipal janela;
        janela.winId();
        GerenteDaJanelaPrincipal gerenteDaJanela(&janela);
        OpcoesDeJanela opcoes; // 1280 × 840 asked, at least 960 × 640, centred
        QVERIFY(opcoes.tamanho.height() > 768);
        aguardar(gerenteDaJanela.esperarProntaParaMostrar(opcoes, {}));
        aguardar(gerenteDaJanela.mostrar());
        const auto id = static_cast<xcb_window_t>(janela.winId());
        const QRect tela(0, 0, 1366, 768);
        const auto visto = [&] {
            const QRect g = x.geometria(id);
            return u"client %1,%2 %3x%4"_s.arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        };
        TV_ESPERAR(x.mapeada(id), 20000, visto());

        // The decorations openbox put around the client area: left, right, top, bottom.
        QByteArray extensoes;
        TV_ESPERAR((extensoes = x.propriedade(id, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL))
                           .size() == 16,
                   20000, visto());
        quint32 e[4];
        std::memcpy(e, extensoes.constData(), sizeof e);
        QVERIFY2(e[2] > 0, "a title bar");
        const QRect cliente = x.geometria(id);
        const QRect quadro = cliente.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        QVERIFY2(tela.contains(quadro),
                 qPrintable(visto() + u" frame %1 %2 %3 %4"_s.arg(e[0]).arg(e[1]).arg(e[2]).arg(e[3])));
        QVERIFY2(cliente.width() >= 960 && cliente.height() >= 640, qPrintable(visto()));
    }

private:
    QString m_semX;
};

int main(int argc, char** argv) {
    ServidorX servidor("1366x768x24");
    servidor.usarNoQt();
    QApplication app(argc, argv);
    TestJanelaNoLaptop t(servidor.porque());
    return QTest::qExec(&t, argc, argv);
}

#include "test_janela_no_laptop.moc"
