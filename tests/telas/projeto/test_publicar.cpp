// ctest-labels: telas
// The publish panel over the fake service, the fake build tools and the fake Play API, its
// pickers and the address opener replaced; and the keyboard focus while its cards are made
// again.
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/pastas.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/play_falsa.h"
#include "fakes/servico_falso.h"
#include "maquina/maquina.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/foco_teste.h"
#include "support/zip_teste.h"
#include "telas/projeto/publicar.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/tema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The labels of the buttons named `nome`, each new one as a button is shown, while it watches.
class RotulosAoMostrar : public QObject {
public:
    explicit RotulosAoMostrar(QString nome) : m_nome(std::move(nome)) {
        qApp->installEventFilter(this);
    }
    ~RotulosAoMostrar() override { parar(); }
    void parar() { qApp->removeEventFilter(this); }

    QStringList rotulos;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->objectName() == m_nome)
            if (auto* b = qobject_cast<Botao*>(o);
                b && (rotulos.isEmpty() || rotulos.last() != b->text()))
                rotulos << b->text();
        return false;
    }

private:
    QString m_nome;
};

// Everything a panel meets: its own HOME and settings, the fake service, the fake tools on
// a PATH of their own, the project list, and a window with notices around the panel.
struct Cena {
    AmbienteTeste amb;
    ServicoFalso servico;
    FerramentasFalsas falsas{amb};
    std::unique_ptr<Tema> janela;
    QPointer<HospedeDeAvisos> avisos; // a child of the window
    QPointer<PainelPublicar> painel;
    QList<QUrl> abertos;
    QStringList escolhas; // type group and extensions the picker was asked for
    std::optional<QString> escolha;

    Cena() {
        Guardar::fechar();
        servico.imitarServico();
        servico.usarComoServico();
        aguardar(Projetos::eu().carregar());
        // Without a keychain a vault read may wait for one: given up on soon.
        costuras().limiteDoCofre = 2s;
        costuras().abrirEndereco = [this](const QUrl& u) {
            abertos << u;
            return true;
        };
    }
    ~Cena() {
        janela.reset();
        aguardar(aguardarSoltos(20s));
        Guardar::fechar();
    }

    ProjetoLocalPtr projeto(const QString& nome, TipoProjeto tipo = TipoProjeto::web) {
        const QString pasta = amb.raiz() + u"/p-"_s + QString::number(++m_projetos);
        QDir().mkpath(pasta);
        ProjetoLocalPtr p = aguardar(Projetos::eu().adotar(nome, pasta));
        p->tipo = tipo;
        return p;
    }

    // A fake tool on the PATH, found from now on (not what an earlier case looked up); before
    // any control file makes it wait, since the look-up asks its version.
    void instalar(const QString& nome) {
        falsas.instalar(nome);
        falsas.reconferir();
    }

    PainelPublicar* abrir(const ProjetoLocalPtr& p) {
        janela = std::make_unique<Tema>();
        auto* l = new QVBoxLayout(janela.get());
        l->setContentsMargins(0, 0, 0, 0);
        painel = new PainelPublicar(p);
        painel->escolherArquivo = [this](QWidget*, QString tipo,
                                         QStringList ext) -> QCoro::Task<std::optional<QString>> {
            escolhas << tipo + u':' + ext.join(u',');
            co_return escolha;
        };
        l->addWidget(painel);
        avisos = new HospedeDeAvisos(janela.get());
        janela->resize(960, 1600);
        janela->show();
        return painel;
    }

    QWidget* cartao(const QString& nome) const { return painel->findChild<QWidget*>(nome); }
    Botao* botao(const QString& cartao, const QString& nome) const {
        QWidget* c = this->cartao(cartao);
        return c ? c->findChild<Botao*>(nome) : nullptr;
    }
    // The error box of a card, empty when it shows none.
    QString erro(const QString& cartao) const {
        QWidget* c = this->cartao(cartao);
        if (cartao == u"publicar_web"_s) {
            // The web card shows its error under the address field.
            auto* campo = c->findChild<CampoTexto*>(u"pub_sub"_s);
            if (!campo || !campo->temErro())
                return {};
            for (QLabel* l : campo->findChildren<QLabel*>())
                if (l->text() != T::x(u"pub_sub"_s))
                    return l->text();
            return {};
        }
        QWidget* e = c ? c->findChild<QWidget*>(u"erro"_s) : nullptr;
        return e ? e->findChild<QLabel*>(u"texto"_s)->text() : QString();
    }
    QString aviso() const {
        QLabel* a = avisos->avisoAtual();
        return a ? a->text() : QString();
    }
    bool ocupado(const QString& cartao, const QString& nome) const {
        Botao* b = botao(cartao, nome);
        return b && b->dados().carregando;
    }
    void tocar(const QString& cartao, const QString& nome) {
        Botao* b = botao(cartao, nome);
        QVERIFY2(b, qPrintable(nome));
        QVERIFY2(b->isEnabled(), qPrintable(nome));
        b->click();
    }
    void digitar(const QString& campo, const QString& texto) {
        auto* c = painel->findChild<CampoTexto*>(campo);
        QVERIFY2(c, qPrintable(campo));
        c->controle()->setText(texto);
    }
    int pedidosDePublicar() const { return servico.pedidosPara(u"/api/publicar.php"_s).size(); }

private:
    int m_projetos = 0;
};

QString linhas(int de, int ate) {
    QStringList r;
    for (int i = de; i <= ate; ++i)
        r << u"linha %1"_s.arg(i);
    return r.join(u'\n');
}

QByteArray comLinhas(int de, int ate) {
    return (linhas(de, ate) + u'\n').toUtf8();
}

void guardar(const QString& chave, const QString& valor) {
    aguardar(Guardar::definirTexto(chave, valor));
}

} // namespace

class TestPublicar : public QObject {
    Q_OBJECT
private slots:
    void endereco_data();
    void endereco();
    void nomeInicialEChave();
    void caminhoDoSite();
    void enderecoDeOutro();
    void errosDoSite_data();
    void errosDoSite();
    void abrirSoEnderecoDaWeb();

    void habilitacaoDaPlay_data();
    void habilitacaoDaPlay();
    void compilarPacote_data();
    void compilarPacote();
    void ultimasLinhasDaFalha_data();
    void ultimasLinhasDaFalha();
    void pacoteFeitoForaDoCartao();
    void dialogoDaSenha_data();
    void dialogoDaSenha();
    void enviarSemPacote();
    void assinatura_data();
    void assinatura();
    void senhaCancelada();
    void enviarParaPlay_data();
    void enviarParaPlay();
    void painelDestruidoNoMeio();
    void projetoGrandeDemais();

    void appStore();
    void appStoreEnvio();

    void textosDeForaSaoTexto();

    void focoNosCartoes_data();
    void focoNosCartoes();
};

void TestPublicar::endereco_data() {
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("enviado"); // empty: refused before any request
    QTest::newRow("uma letra") << u"a"_s << u"a"_s;
    QTest::newRow("letra hifen letra") << u"a-b"_s << u"a-b"_s;
    QTest::newRow("brancos e maiusculas") << u" MeuApp "_s << u"meuapp"_s;
    QTest::newRow("duas letras") << u"ab"_s << QString();
    QTest::newRow("hifen no inicio") << u"-ab"_s << QString();
    QTest::newRow("hifen no fim") << u"ab-"_s << QString();
    QTest::newRow("hifen duplo") << u"a--b"_s << QString();
    QTest::newRow("sublinhado") << u"a_b"_s << QString();
    QTest::newRow("41 caracteres") << QString(41, u'a') << QString();
}

void TestPublicar::endereco() {
    QFETCH(QString, digitado);
    QFETCH(QString, enviado);
    Cena c;
    c.falsas.reconferir();
    c.abrir(c.projeto(u"Loja"_s));
    c.digitar(u"pub_sub"_s, digitado);
    c.servico.rota("POST", u"/api/publicar.php"_s, [](const PedidoRecebido&) {
        return RespostaFalsa::json({{u"ok"_s, true}, {u"livre"_s, true}});
    });
    c.servico.limparPedidos();
    // No npm here: an accepted address stops at the build.
    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    if (enviado.isEmpty()) {
        QTRY_COMPARE(c.erro(u"publicar_web"_s), T::x(u"pub_sub_formato"_s));
        QVERIFY(c.servico.pedidos().isEmpty());
        QVERIFY(!c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s));
        return;
    }
    QTRY_COMPARE(c.erro(u"publicar_web"_s), T::x(u"maq_falta"_s));
    const auto pedidos = c.servico.pedidosPara(u"/api/publicar.php"_s);
    QCOMPARE(pedidos.size(), 1);
    QCOMPARE(pedidos[0].json().value(u"acao"_s).toString(), u"verificar"_s);
    QCOMPARE(pedidos[0].json().value(u"subdominio"_s).toString(), enviado);
    QVERIFY(!c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s));
}

void TestPublicar::nomeInicialEChave() {
    Cena c;
    c.abrir(c.projeto(u"Café & Cia"_s));
    QCOMPARE(c.painel->findChild<CampoTexto*>(u"pub_sub"_s)->texto(), u"cafe-cia"_s);

    aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    auto deVolta = qScopeGuard([&c] {
        aguardar(SessaoApp::eu().entrar(c.servico.dados().email, c.servico.dados().senha));
    });
    QCOMPARE(SessaoApp::eu().modoEntrada(), ModoEntrada::chave);
    c.servico.limparPedidos();
    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    QTRY_COMPARE(c.erro(u"publicar_web"_s), T::x(u"modo_chave_limite"_s));
    QCOMPARE(c.pedidosDePublicar(), 0);
    QCOMPARE(c.servico.pedidosPara(u"/api/app.php"_s).size(), 0);
}

void TestPublicar::caminhoDoSite() {
    Cena c;
    c.instalar(u"npm"_s);
    c.falsas.controlar(u"npm.deixa"_s, "dist/index.html\n");
    c.falsas.controlar(u"npm.espera"_s, "");
    const ProjetoLocalPtr p = c.projeto(u"Meu Site"_s);
    escreverArquivo(p->pasta + u"/index.html"_s, "<html></html>");
    c.abrir(p);
    QVERIFY(!c.cartao(u"publicar_web"_s)->findChild<QWidget*>(u"no_ar"_s));
    QVERIFY(!c.botao(u"publicar_web"_s, u"abrir"_s));

    // The action button's label at each step, as each new one shows.
    RotulosAoMostrar olheiro(u"pub_web_acao"_s);
    const QStringList& rotulos = olheiro.rotulos;

    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    QTRY_VERIFY(c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s));
    QTRY_COMPARE(c.botao(u"publicar_web"_s, u"pub_web_acao"_s)->text(), u"npm run build"_s);
    c.falsas.soltar(u"npm.espera"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s), 20000);
    olheiro.parar();
    QCOMPARE(c.erro(u"publicar_web"_s), QString());
    // The upload's label may come and go within one pass of the event loop.
    QVERIFY2(rotulos.size() >= 3 && rotulos.first() == T::x(u"pub_web_acao"_s) &&
                 rotulos[1] == u"npm run build"_s,
             qPrintable(rotulos.join(u" | "_s)));
    // The packing shows its share done while the loop keeps turning.
    QVERIFY2(rotulos.contains(T::x(u"pub_compactando"_s, {{u"pct"_s, u"0"_s}})),
             qPrintable(rotulos.join(u" | "_s)));

    // Registration, check, version, publication.
    QStringList acoes;
    for (const PedidoRecebido& r : c.servico.pedidos())
        if (r.caminho == u"/api/publicar.php"_s || r.caminho == u"/api/app.php"_s)
            acoes << r.json().value(u"acao"_s).toString() + r.query.queryItemValue(u"acao"_s);
    acoes.removeAll(u"estado"_s);
    QCOMPARE(acoes.first(), u"registrar_projeto"_s);
    QVERIFY2(acoes.indexOf(u"verificar"_s) < acoes.indexOf(u"publicar"_s),
             qPrintable(acoes.join(u' ')));
    QVERIFY(p->idSite);
    QStringList nomes;
    for (const EntradaLida& e : lerZip(c.servico.dados().zips.value(*p->idSite)))
        nomes << e.nome;
    QVERIFY2(nomes.contains(u"dist/index.html"_s), qPrintable(nomes.join(u' ')));

    const QString url = u"https://meu-site.apps.tolvendo.example"_s;
    QCOMPARE(p->subdominio, std::optional(u"meu-site"_s));
    QCOMPARE(p->urlPublicada, std::optional(url));
    const QByteArray lista = lerArquivo(Projetos::arquivoDaLista());
    QVERIFY(lista.contains("\"meu-site\"") && lista.contains(url.toUtf8()));
    QVERIFY(c.aviso().contains(url));
    QTRY_VERIFY(c.cartao(u"publicar_web"_s)->findChild<QWidget*>(u"no_ar"_s));
    c.tocar(u"publicar_web"_s, u"abrir"_s);
    QCOMPARE(c.abertos, (QList<QUrl>{QUrl(url)}));
}

void TestPublicar::enderecoDeOutro() {
    Cena c;
    c.instalar(u"npm"_s);
    QJsonObject outro{{u"id"_s, 7}, {u"nome"_s, u"Outro"_s}, {u"subdominio"_s, u"vitrine"_s}};
    c.servico.dados().projetos << outro;
    c.abrir(c.projeto(u"Vitrine"_s));
    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    QTRY_COMPARE(c.erro(u"publicar_web"_s), T::x(u"pub_sub_usado"_s));
    QCOMPARE(c.painel->findChild<CampoTexto*>(u"pub_sub"_s)->texto(), u"vitrine-2"_s);
    QVERIFY(!c.falsas.chamada(u"npm"_s).contains(u"build"_s));
}

void TestPublicar::errosDoSite_data() {
    // Empty: the answer is not scripted; "-": no service; "grande_publicar", "grande_envio":
    // the publishing answer, or the upload's, is too large for the app.
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<QString>("npm"); // "": no npm; "ok": leaves dist; else its exit code
    QTest::addColumn<QString>("esperado");
    const QString ok = u"ok"_s;
    QTest::newRow("servico parado") << u"-"_s << 0 << QString() << ok << T::x(u"erro_rede"_s);
    QTest::newRow("recurso") << u"recurso"_s << 403 << QString() << ok
                             << T::x(u"modo_chave_limite"_s);
    QTest::newRow("em_uso") << u"em_uso"_s << 409 << QString() << ok << T::x(u"pub_sub_usado"_s);
    QTest::newRow("campo sem_index")
        << u"campo"_s << 400 << u"sem_index"_s << ok << T::x(u"pub_sem_index"_s);
    QTest::newRow("campo") << u"campo"_s << 400 << QString() << ok << T::x(u"pub_sub_formato"_s);
    QTest::newRow("grande") << u"grande"_s << 413 << QString() << ok << T::x(u"pub_grande"_s);
    QTest::newRow("sem_versao") << u"sem_versao"_s << 409 << QString() << ok
                                << T::x(u"pub_sem_versao"_s);
    QTest::newRow("copia_sem_visual")
        << u"copia_sem_visual"_s << 409 << QString() << ok << T::x(u"pub_erro_copia"_s);
    QTest::newRow("nao_encontrado")
        << u"nao_encontrado"_s << 404 << QString() << ok << T::x(u"erro_geral"_s);
    QTest::newRow("outro codigo") << u"xyz"_s << 500 << QString() << ok
                                  << T::x(u"erro_geral"_s) + u" (xyz · 500)"_s;
    QTest::newRow("publicar grande demais")
        << u"grande_publicar"_s << 200 << QString() << ok << T::x(u"erro_grande_demais"_s);
    QTest::newRow("envio grande demais")
        << u"grande_envio"_s << 200 << QString() << ok << T::x(u"erro_grande_demais"_s);
    QTest::newRow("sem npm") << QString() << 0 << QString() << QString() << T::x(u"maq_falta"_s);
    QTest::newRow("npm falha") << QString() << 0 << QString() << u"2"_s
                               << linhas(3, 10); // the last 8 lines of output
}

void TestPublicar::errosDoSite() {
    QFETCH(QString, codigo);
    QFETCH(int, status);
    QFETCH(QString, motivo);
    QFETCH(QString, npm);
    QFETCH(QString, esperado);
    Cena c;
    if (!npm.isEmpty()) {
        c.instalar(u"npm"_s);
        if (npm == u"ok"_s) {
            c.falsas.controlar(u"npm.deixa"_s, "dist/index.html\n");
        } else {
            c.falsas.controlar(u"npm.saida"_s, comLinhas(1, 10));
            c.falsas.controlar(u"npm.codigo"_s, npm.toUtf8());
        }
    }
    const ProjetoLocalPtr p = c.projeto(u"Erros"_s);
    c.abrir(p);
    if (codigo == u"-"_s) {
        // A service that is not there any more.
        c.amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    } else if (codigo == u"grande_envio"_s) {
        c.servico.rota("POST", u"/api/app.php?acao=versao"_s,
                       RespostaFalsa::anunciando(maxCorpoDaResposta + 1, status));
    } else if (codigo == u"grande_publicar"_s) {
        c.servico.rota("POST", u"/api/publicar.php"_s, [status](const PedidoRecebido& r) {
            if (r.json().value(u"acao"_s).toString() == u"verificar"_s)
                return RespostaFalsa::json({{u"ok"_s, true}, {u"livre"_s, true}});
            return RespostaFalsa::anunciando(maxCorpoDaResposta + 1, status);
        });
    } else if (!codigo.isEmpty()) {
        QJsonObject corpo{{u"ok"_s, false}, {u"erro"_s, codigo}};
        if (!motivo.isEmpty())
            corpo.insert(u"motivo"_s, motivo);
        c.servico.rota("POST", u"/api/publicar.php"_s, [corpo, status](const PedidoRecebido& r) {
            if (r.json().value(u"acao"_s).toString() == u"verificar"_s)
                return RespostaFalsa::json({{u"ok"_s, true}, {u"livre"_s, true}});
            return RespostaFalsa::json(corpo, status);
        });
    }
    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s), 40000);
    QCOMPARE(c.erro(u"publicar_web"_s), esperado);
    QCOMPARE(c.botao(u"publicar_web"_s, u"pub_web_acao"_s)->text(), T::x(u"pub_web_acao"_s));
    QVERIFY(!p->urlPublicada);
}

void TestPublicar::abrirSoEnderecoDaWeb() {
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"Estranho"_s);
    p->urlPublicada = u"file:///etc/hostname"_s;
    c.abrir(p);
    c.tocar(u"publicar_web"_s, u"abrir"_s);
    QVERIFY(c.abertos.isEmpty());
}

void TestPublicar::habilitacaoDaPlay_data() {
    QTest::addColumn<bool>("conta");
    QTest::addColumn<bool>("pacote");
    QTest::newRow("nada") << false << false;
    QTest::newRow("so a conta") << true << false;
    QTest::newRow("so o pacote") << false << true;
    QTest::newRow("os dois") << true << true;
}

void TestPublicar::habilitacaoDaPlay() {
    QFETCH(bool, conta);
    QFETCH(bool, pacote);
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    if (conta)
        aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    if (pacote)
        escreverArquivo(p->pasta + u"/build/app/outputs/bundle/release/app-release.aab"_s, "x");
    c.abrir(p);
    QTRY_COMPARE(bool(c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"aab"_s)), pacote);
    QTRY_COMPARE(c.botao(u"publicar_android"_s, u"pub_enviar_play"_s)->isEnabled(),
                 conta && pacote);
    QVERIFY(c.botao(u"publicar_android"_s, u"pub_aab"_s)->isEnabled());
    if (conta)
        aguardar(Cofre::apagar(u"play_service_account"_s));
}

void TestPublicar::compilarPacote_data() {
    QTest::addColumn<int>("codigo");
    QTest::newRow("falha") << 1;
    QTest::newRow("sucesso") << 0;
}

void TestPublicar::compilarPacote() {
    QFETCH(int, codigo);
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    c.falsas.instalarEm(u"gradlew"_s, p->pasta + u"/android/gradlew"_s);
    c.falsas.controlar(u"gradlew.saida"_s, comLinhas(1, 7));
    c.falsas.controlar(u"gradlew.espera"_s, "");
    c.falsas.controlar(u"gradlew.codigo"_s, QByteArray::number(codigo));
    if (codigo == 0)
        c.falsas.controlar(u"gradlew.deixa"_s,
                           "app/build/outputs/bundle/release/app-release.aab\n");
    aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    auto semConta = qScopeGuard([] { aguardar(Cofre::apagar(u"play_service_account"_s)); });
    c.abrir(p);
    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    QTRY_VERIFY(c.ocupado(u"publicar_android"_s, u"pub_aab"_s));
    Botao* enviar = c.botao(u"publicar_android"_s, u"pub_enviar_play"_s);
    QVERIFY(!enviar->isEnabled());
    QVERIFY(!enviar->dados().carregando);
    QCOMPARE(enviar->text(), T::x(u"pub_aab"_s));
    QTRY_VERIFY(
        c.painel->findChild<QWidget*>(u"saida_curta"_s) &&
        c.painel->findChild<QWidget*>(u"saida_curta"_s)->findChild<QLabel*>(u"texto"_s)->text() ==
            linhas(3, 7));
    c.falsas.soltar(u"gradlew.espera"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_android"_s, u"pub_aab"_s), 20000);
    QVERIFY(!c.painel->findChild<QWidget*>(u"saida_curta"_s));
    if (codigo != 0) {
        QCOMPARE(c.erro(u"publicar_android"_s), linhas(4, 7));
        return;
    }
    QCOMPARE(c.erro(u"publicar_android"_s), QString());
    const QString aab = p->pasta + u"/android/app/build/outputs/bundle/release/app-release.aab"_s;
    QCOMPARE(c.aviso(), aab);
    QVERIFY(c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"aab"_s));
    QVERIFY(c.botao(u"publicar_android"_s, u"pub_enviar_play"_s)->isEnabled());
}

// A failed build's output as the card shows it: the last 4 lines of the bundle build, the last
// line of the archive build, the empty ends of the output never counted as lines.
void TestPublicar::ultimasLinhasDaFalha_data() {
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<QString>("android"); // empty: the general error text
    QTest::addColumn<QString>("ios");
    QTest::newRow("termina com quebra") << comLinhas(1, 7) << linhas(4, 7) << u"linha 7"_s;
    QTest::newRow("sem quebra no fim") << linhas(1, 7).toUtf8() << linhas(4, 7) << u"linha 7"_s;
    QTest::newRow("crlf") << QByteArray("um\r\ndois\r\ntres\r\nquatro\r\ncinco\r\n")
                          << u"dois\ntres\nquatro\ncinco"_s << u"cinco"_s;
    QTest::newRow("brancos no meio") << QByteArray("um\n\ndois\n\n\ntres\n  \nquatro\n\n")
                                     << u"um\ndois\ntres\nquatro"_s << u"quatro"_s;
    QTest::newRow("menos linhas") << QByteArray("so esta\n") << u"so esta"_s << u"so esta"_s;
    QTest::newRow("so brancos") << QByteArray("\n\r\n\n") << QString() << QString();
}

void TestPublicar::ultimasLinhasDaFalha() {
    QFETCH(QByteArray, saida);
    QFETCH(QString, android);
    QFETCH(QString, ios);
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s, TipoProjeto::flutter);
    c.instalar(u"flutter"_s);
    c.falsas.controlar(u"flutter.saida"_s, saida);
    c.falsas.controlar(u"flutter.codigo"_s, "1");
    aguardar(Cofre::gravar(u"asc_chave_p8"_s, u"chave"_s));
    auto semChave = qScopeGuard([] { aguardar(Cofre::apagar(u"asc_chave_p8"_s)); });
    c.abrir(p);

    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_android"_s, u"pub_aab"_s), 20000);
    QCOMPARE(c.erro(u"publicar_android"_s), android.isEmpty() ? T::x(u"erro_geral"_s) : android);

    QTRY_VERIFY(c.botao(u"publicar_ios"_s, u"pub_ios_enviar"_s)->isEnabled());
    c.tocar(u"publicar_ios"_s, u"pub_ios_enviar"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_ios"_s, u"pub_ios_enviar"_s), 20000);
    QCOMPARE(c.erro(u"publicar_ios"_s), ios.isEmpty() ? T::x(u"erro_geral"_s) : ios);
}

// A bundle built outside the card while the panel stays open (here by the terminal's run of
// the Gradle wrapper): the badge comes on and the send button is enabled, with no action on
// the card.
void TestPublicar::pacoteFeitoForaDoCartao() {
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    const QString gradlew = p->pasta + u"/android/gradlew"_s;
    c.falsas.instalarEm(u"gradlew"_s, gradlew);
    c.falsas.controlar(u"gradlew.deixa"_s, "app/build/outputs/bundle/release/app-release.aab\n");
    aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    auto semConta = qScopeGuard([] { aguardar(Cofre::apagar(u"play_service_account"_s)); });
    c.abrir(p);
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)->findChild<Botao*>(u"pub_enviar_play"_s));
    QVERIFY(!c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"aab"_s));
    QVERIFY(!c.botao(u"publicar_android"_s, u"pub_enviar_play"_s)->isEnabled());

    const QStringList argumentos{u"bundleRelease"_s};
    const ProcessoVivoPtr build =
        aguardar(Maquina::eu().rodar(gradlew, argumentos, p->pasta + u"/android"_s, u"terminal"_s));
    QCOMPARE(aguardar(build->saida()), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"aab"_s),
                              qPrintable(build->texto()), 10000);
    QTRY_VERIFY(c.botao(u"publicar_android"_s, u"pub_enviar_play"_s)->isEnabled());
}

void TestPublicar::dialogoDaSenha_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<std::optional<QString>>("esperado");
    QTest::newRow("enter") << u"enter"_s << std::optional(u" com brancos "_s);
    QTest::newRow("salvar") << u"salvar"_s << std::optional(u" com brancos "_s);
    QTest::newRow("cancelar") << u"cancelar"_s << std::optional<QString>();
    QTest::newRow("escape") << u"escape"_s << std::optional<QString>();
    QTest::newRow("fundo") << u"fundo"_s << std::optional<QString>();
}

void TestPublicar::dialogoDaSenha() {
    QFETCH(QString, como);
    QFETCH(std::optional<QString>, esperado);
    Tema janela;
    janela.resize(800, 600);
    janela.show();
    std::optional<std::optional<QString>> resposta;
    auto tarefa = [](QWidget* j, std::optional<std::optional<QString>>& r) -> QCoro::Task<> {
        r = co_await pedirSenhaDoKeystore(j);
    }(&janela, resposta);
    auto* dialogo = janela.findChild<Dialogo*>(u"dialogo_senha"_s);
    QVERIFY(dialogo);
    QTRY_VERIFY(dialogo->isVisible());
    auto* campo = dialogo->findChild<CampoTexto*>(u"senha"_s);
    QCOMPARE(campo->controle()->echoMode(), QLineEdit::Password);
    QTRY_VERIFY(campo->controle()->hasFocus());
    QTest::keyClicks(campo->controle(), u" com brancos "_s);
    if (como == u"enter"_s)
        QTest::keyClick(campo->controle(), Qt::Key_Return);
    else if (como == u"escape"_s)
        QTest::keyClick(campo->controle(), Qt::Key_Escape);
    else if (como == u"fundo"_s)
        QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(3, 3));
    else
        dialogo->findChild<Botao*>(como)->click();
    QTRY_VERIFY(resposta.has_value());
    QCOMPARE(*resposta, esperado);
}

void TestPublicar::enviarSemPacote() {
    Cena c;
    PlayFalsa play(ChavesDeTeste::rsa().publica);
    costuras().raizDaPlay = play.raiz();
    costuras().tokenDaPlay = play.enderecoDoToken();
    aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    auto semConta = qScopeGuard([] { aguardar(Cofre::apagar(u"play_service_account"_s)); });
    const ProjetoLocalPtr p = c.projeto(u"Sem"_s);
    const QString aab = p->pasta + u"/build/app/outputs/bundle/release/app.aab"_s;
    escreverArquivo(aab, "x");
    c.abrir(p);
    // No package name in the project.
    c.tocar(u"publicar_android"_s, u"pub_enviar_play"_s);
    QTRY_COMPARE(c.erro(u"publicar_android"_s), u"applicationId"_s);
    QVERIFY(!c.ocupado(u"publicar_android"_s, u"pub_enviar_play"_s));
    // The bundle gone since the card looked.
    escreverArquivo(p->pasta + u"/android/app/build.gradle"_s, "applicationId 'com.x'");
    c.abrir(p);
    QVERIFY(QFile::remove(aab));
    c.tocar(u"publicar_android"_s, u"pub_enviar_play"_s);
    QTRY_COMPARE(c.erro(u"publicar_android"_s), T::x(u"pub_aab_texto"_s));
    QVERIFY(play.ordem().isEmpty());
}

void TestPublicar::assinatura_data() {
    QTest::addColumn<QByteArray>("daPessoa"); // empty: the person has no key.properties
    QTest::newRow("sem arquivo") << QByteArray();
    QTest::newRow("arquivo da pessoa") << QByteArray("storePassword=minha\nkeyAlias=eu\n");
}

void TestPublicar::assinatura() {
    QFETCH(QByteArray, daPessoa);
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    const QString arquivo = p->pasta + u"/android/key.properties"_s;
    if (!daPessoa.isEmpty())
        escreverArquivo(arquivo, daPessoa);
    const QString keystore = c.amb.raiz() + u"/upload.jks"_s;
    escreverArquivo(keystore, "jks");
    guardar(u"keystore_caminho"_s, keystore);
    aguardar(Cofre::gravar(u"keystore_senha"_s, u"s3nha"_s));
    auto semSenha = qScopeGuard([] { aguardar(Cofre::apagar(u"keystore_senha"_s)); });
    c.falsas.instalarEm(u"gradlew"_s, p->pasta + u"/android/gradlew"_s);
    c.falsas.controlar(u"gradlew.espera"_s, "");
    c.abrir(p);
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"keystore"_s));
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)
                    ->findChild<QWidget*>(u"keystore"_s)
                    ->findChild<QLabel*>(u"nota"_s));
    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    // The app's own signing file while the build runs, readable by the person only.
    QTRY_VERIFY(lerArquivo(arquivo).contains("s3nha"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(arquivo).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    c.falsas.soltar(u"gradlew.espera"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_android"_s, u"pub_aab"_s), 20000);
    if (daPessoa.isEmpty())
        QVERIFY(!QFileInfo::exists(arquivo));
    else
        QCOMPARE(lerArquivo(arquivo), daPessoa);
}

void TestPublicar::senhaCancelada() {
    Cena c;
    auto semSenha = qScopeGuard([] { aguardar(Cofre::apagar(u"keystore_senha"_s)); });
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    const QString keystore = c.amb.raiz() + u"/upload.jks"_s;
    escreverArquivo(keystore, "jks");
    c.falsas.instalarEm(u"gradlew"_s, p->pasta + u"/android/gradlew"_s);
    c.escolha = keystore;
    c.abrir(p);
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"keystore"_s));
    auto* linha = c.cartao(u"publicar_android"_s)->findChild<QWidget*>(u"keystore"_s);
    linha->findChild<Botao*>(u"escolher"_s)->click();
    QTRY_VERIFY(c.janela->findChild<Dialogo*>(u"dialogo_senha"_s) &&
                c.janela->findChild<Dialogo*>(u"dialogo_senha"_s)->isVisible());
    auto* dialogo = c.janela->findChild<Dialogo*>(u"dialogo_senha"_s);
    QTest::keyClicks(dialogo->findChild<CampoTexto*>(u"senha"_s)->controle(), u"nao"_s);
    dialogo->findChild<Botao*>(u"cancelar"_s)->click();
    // The path is kept and shown; no password is stored.
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)
                    ->findChild<QWidget*>(u"keystore"_s)
                    ->findChild<QLabel*>(u"nota"_s));
    QCOMPARE(Guardar::texto(u"keystore_caminho"_s), keystore);
    QVERIFY(!aguardar(Cofre::tem(u"keystore_senha"_s)));
    QCOMPARE(c.escolhas, (QStringList{u"Keystore:jks,keystore,p12"_s}));
    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    QTRY_COMPARE_WITH_TIMEOUT(c.erro(u"publicar_android"_s), T::x(u"pub_falta"_s), 20000);
    QVERIFY(!c.ocupado(u"publicar_android"_s, u"pub_aab"_s));
    QVERIFY(!QFileInfo::exists(p->pasta + u"/android/key.properties"_s));
}

void TestPublicar::enviarParaPlay_data() {
    QTest::addColumn<int>("status"); // 0: every answer succeeds
    QTest::newRow("sucesso") << 0;
    QTest::newRow("403") << 403;
}

void TestPublicar::enviarParaPlay() {
    QFETCH(int, status);
    Cena c;
    const ChavesDeTeste chaves = ChavesDeTeste::rsa();
    PlayFalsa play(chaves.publica);
    costuras().raizDaPlay = play.raiz();
    costuras().tokenDaPlay = play.enderecoDoToken();
    if (status)
        play.falharEm(u"edicao"_s, status, u"The caller does not have permission"_s);
    aguardar(Cofre::gravar(u"play_service_account"_s, QString::fromUtf8(contaDeServicoDeTeste(
                                                          u"sa@exemplo.iam"_s, chaves.privada))));
    auto semConta = qScopeGuard([] { aguardar(Cofre::apagar(u"play_service_account"_s)); });
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    escreverArquivo(p->pasta + u"/android/app/build.gradle"_s,
                    "android { defaultConfig { applicationId 'com.exemplo.app' } }\n");
    escreverArquivo(p->pasta + u"/build/app/outputs/bundle/release/app-release.aab"_s, "PK");
    // The person's own signing file is left as it is by a send.
    const QByteArray daPessoa = "storePassword=minha\n";
    escreverArquivo(p->pasta + u"/android/key.properties"_s, daPessoa);
    c.abrir(p);
    QTRY_VERIFY(c.botao(u"publicar_android"_s, u"pub_enviar_play"_s)->isEnabled());

    auto* faixa = c.cartao(u"publicar_android"_s)->findChild<SeletorMenu*>(u"faixa"_s);
    QWidget* menu = faixa->abrir();
    QAbstractButton* fechada = nullptr;
    for (QAbstractButton* b : menu->findChildren<QAbstractButton*>())
        if (b->text().contains(T::x(u"pub_faixa_fechada"_s)))
            fechada = b;
    QVERIFY(fechada);
    fechada->click();
    // The choice lands once the click has unwound; the card is drawn afresh with it.
    QTRY_COMPARE(
        c.cartao(u"publicar_android"_s)->findChild<SeletorMenu*>(u"faixa"_s)->atual().valor,
        u"fechada"_s);

    // The send button's label at each step, as each new one shows.
    RotulosAoMostrar olheiro(u"pub_enviar_play"_s);
    const QStringList& rotulos = olheiro.rotulos;
    c.tocar(u"publicar_android"_s, u"pub_enviar_play"_s);
    QTRY_VERIFY(c.ocupado(u"publicar_android"_s, u"pub_enviar_play"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_android"_s, u"pub_enviar_play"_s), 20000);
    QCOMPARE(lerArquivo(p->pasta + u"/android/key.properties"_s), daPessoa);
    if (status == 403) {
        QCOMPARE(c.erro(u"publicar_android"_s),
                 u"A conta de serviço não foi convidada neste app na Play Console (a permissão é "
                 u"por app)."_s);
        QCOMPARE(c.aviso(), QString());
        return;
    }
    QCOMPARE(c.erro(u"publicar_android"_s), QString());
    for (const QString& passo :
         {u"abrindo a edição"_s, u"enviando o pacote"_s, u"colocando na faixa"_s, u"confirmando"_s})
        QVERIFY2(rotulos.contains(passo), qPrintable(rotulos.join(u" | "_s)));
    QStringList faixas;
    for (const PedidoNaPlay& r : play.pedidos())
        if (r.etapa == u"faixa"_s)
            faixas << r.caminho + u' ' + QString::fromUtf8(r.corpo);
    QVERIFY2(faixas.size() == 1 && faixas[0].contains(u"/tracks/alpha"_s),
             qPrintable(faixas.join(u" | "_s)));
    QCOMPARE(c.aviso(), u"com.exemplo.app · 42"_s);
}

void TestPublicar::painelDestruidoNoMeio() {
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"App"_s);
    const QString arquivo = p->pasta + u"/android/key.properties"_s;
    const QString keystore = c.amb.raiz() + u"/upload.jks"_s;
    escreverArquivo(keystore, "jks");
    guardar(u"keystore_caminho"_s, keystore);
    aguardar(Cofre::gravar(u"keystore_senha"_s, u"s3nha"_s));
    auto semSenha = qScopeGuard([] { aguardar(Cofre::apagar(u"keystore_senha"_s)); });
    c.falsas.instalarEm(u"gradlew"_s, p->pasta + u"/android/gradlew"_s);
    c.falsas.controlar(u"gradlew.espera"_s, "");
    c.falsas.controlar(u"gradlew.deixa"_s, "app/build/outputs/bundle/release/app-release.aab\n");
    c.abrir(p);
    QTRY_VERIFY(c.cartao(u"publicar_android"_s)
                    ->findChild<QWidget*>(u"keystore"_s)
                    ->findChild<QLabel*>(u"nota"_s));
    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    QTRY_VERIFY(c.painel->findChild<QWidget*>(u"saida_curta"_s));
    QVERIFY(QFileInfo::exists(arquivo));
    c.janela.reset();
    QVERIFY(!c.painel);
    c.falsas.soltar(u"gradlew.espera"_s);
    // The build goes on to its end without the panel, and the signing file goes with it.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(p->pasta +
                          u"/android/app/build/outputs/bundle/release/app-release.aab"_s),
        20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(arquivo), 20000);
    aguardar(aguardarSoltos(20s));
}

void TestPublicar::projetoGrandeDemais() {
    Cena c;
    c.instalar(u"npm"_s);
    c.falsas.controlar(u"npm.deixa"_s, "dist/index.html\n");
    const ProjetoLocalPtr p = c.projeto(u"Grande"_s);
    escreverArquivo(p->pasta + u"/index.html"_s, "<html></html>");
    // Sparse: past the cap without writing its bytes.
    QFile grande(p->pasta + u"/dados.bin"_s);
    QVERIFY(grande.open(QIODevice::WriteOnly));
    QVERIFY(grande.resize(Sincronizacao::limiteDoZip + 1));
    grande.close();
    c.abrir(p);
    c.tocar(u"publicar_web"_s, u"pub_web_acao"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_web"_s, u"pub_web_acao"_s), 20000);
    QTRY_COMPARE(c.erro(u"publicar_web"_s), T::x(u"erro_geral"_s));
    for (const PedidoRecebido& r : c.servico.pedidosPara(u"/api/app.php"_s))
        QVERIFY(r.query.queryItemValue(u"acao"_s) != u"versao"_s);
}

void TestPublicar::appStore() {
    Cena c;
    guardar(u"asc_chave_id"_s, u"ABC123"_s);
    guardar(u"asc_issuer"_s, u"emissor-1"_s);
    const ProjetoLocalPtr p = c.projeto(u"Web"_s);
    c.abrir(p);
    QTRY_COMPARE(c.painel->findChild<CampoTexto*>(u"key_id"_s)->texto(), u"ABC123"_s);
    QTRY_COMPARE(c.painel->findChild<CampoTexto*>(u"issuer_id"_s)->texto(), u"emissor-1"_s);
    QVERIFY(!c.botao(u"publicar_ios"_s, u"pub_ios_enviar"_s)->isEnabled());

    // A new key replaces what the fields hold with the stored values.
    c.digitar(u"key_id"_s, u"nao salvo"_s);
    const QString p8 = c.amb.casa() + u"/AuthKey.p8"_s;
    escreverArquivo(p8, "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\n");
    c.escolha = p8;
    c.tocar(u"chave_asc"_s, u"escolher"_s);
    QTRY_VERIFY(c.botao(u"publicar_ios"_s, u"pub_ios_enviar"_s)->isEnabled());
    auto semChave = qScopeGuard([] { aguardar(Cofre::apagar(u"asc_chave_p8"_s)); });
    QCOMPARE(c.escolhas, QStringList{u"p8:p8"_s});
    QCOMPARE(c.painel->findChild<CampoTexto*>(u"key_id"_s)->texto(), u"ABC123"_s);

    // Trimmed when stored; a web project has no archive build.
    c.digitar(u"key_id"_s, u" XYZ789 "_s);
    c.tocar(u"publicar_ios"_s, u"pub_ios_enviar"_s);
    QTRY_COMPARE(c.erro(u"publicar_ios"_s), T::x(u"maq_falta"_s) + u": flutter"_s);
    QCOMPARE(Guardar::texto(u"asc_chave_id"_s), u"XYZ789"_s);

    // An archive there and a Key ID that would leave the key folder: nothing written or run.
    escreverArquivo(p->pasta + u"/build/ios/ipa/app.ipa"_s, "ipa");
    c.instalar(u"xcrun"_s);
    c.digitar(u"key_id"_s, u"../x"_s);
    c.tocar(u"publicar_ios"_s, u"pub_ios_enviar"_s);
    QTRY_COMPARE(c.erro(u"publicar_ios"_s), T::x(u"pub_falta"_s));
    QVERIFY(c.falsas.chamada(u"xcrun"_s).isEmpty());
    QVERIFY(!QDir(c.amb.casa() + u"/.appstoreconnect"_s).exists() ||
            QDir(c.amb.casa() + u"/.appstoreconnect/private_keys"_s).isEmpty());
}

void TestPublicar::appStoreEnvio() {
    Cena c;
    c.instalar(u"flutter"_s);
    c.instalar(u"xcrun"_s);
    c.falsas.controlar(u"flutter.deixa"_s, "build/ios/ipa/app.ipa\n");
    aguardar(Cofre::gravar(u"asc_chave_p8"_s, u"chave"_s));
    auto semChave = qScopeGuard([] { aguardar(Cofre::apagar(u"asc_chave_p8"_s)); });
    guardar(u"asc_chave_id"_s, u"ABC123"_s);
    guardar(u"asc_issuer"_s, u"emissor"_s);
    c.abrir(c.projeto(u"Flutter"_s, TipoProjeto::flutter));
    c.tocar(u"publicar_ios"_s, u"pub_ios_enviar"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_ios"_s, u"pub_ios_enviar"_s), 20000);
    QCOMPARE(c.erro(u"publicar_ios"_s), QString());
    QCOMPARE(c.aviso(), T::x(u"pub_ios"_s));
    QCOMPARE(c.falsas.chamada(u"flutter"_s).mid(1),
             (QStringList{u"build"_s, u"ipa"_s, u"--release"_s}));
    QVERIFY(!c.falsas.chamada(u"xcrun"_s).isEmpty());
}

void TestPublicar::textosDeForaSaoTexto() {
    Cena c;
    const ProjetoLocalPtr p = c.projeto(u"<b>x</b>"_s);
    c.falsas.instalarEm(u"gradlew"_s, p->pasta + u"/android/gradlew"_s);
    c.falsas.controlar(u"gradlew.saida"_s, "<img src=x>\n");
    c.falsas.controlar(u"gradlew.espera"_s, "");
    c.abrir(p);
    c.tocar(u"publicar_android"_s, u"pub_aab"_s);
    QTRY_VERIFY(c.painel->findChild<QWidget*>(u"saida_curta"_s));
    auto* saida = c.painel->findChild<QWidget*>(u"saida_curta"_s)->findChild<QLabel*>(u"texto"_s);
    QTRY_COMPARE(saida->text(), u"<img src=x>"_s);
    for (QLabel* l : c.painel->findChildren<QLabel*>())
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->text()));
    c.falsas.soltar(u"gradlew.espera"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(u"publicar_android"_s, u"pub_aab"_s), 20000);
}

void TestPublicar::focoNosCartoes_data() {
    QTest::addColumn<QString>("cartao");
    // The control by its name in the card, "row/name" inside a credential row; a field's or a
    // menu's own focus stop.
    QTest::addColumn<QString>("focada");
    QTest::addColumn<QString>("acao"); // what makes the card again, as the person meets it
    const QString web = u"publicar_web"_s, play = u"publicar_android"_s, ios = u"publicar_ios"_s;
    QTest::newRow("site: address refused before asking")
        << web << u"pub_web_acao"_s << u"endereco_invalido"_s;
    QTest::newRow("site: busy, its steps, then failed")
        << web << u"pub_web_acao"_s << u"publicar_web"_s;
    QTest::newRow("site: Enter in the address, busy, then failed")
        << web << u"pub_sub"_s << u"publicar_web"_s;
    QTest::newRow("Play: track chosen in its menu") << play << u"faixa"_s << u"faixa"_s;
    QTest::newRow("Play: service account picked")
        << play << u"conta_play/escolher"_s << u"conta_play"_s;
    QTest::newRow("Play: bundle build, its output, then failed")
        << play << u"pub_aab"_s << u"compilar"_s;
    QTest::newRow("Play: send refused before asking")
        << play << u"pub_enviar_play"_s << u"enviar_sem_pacote"_s;
    QTest::newRow("Play: a bundle built in the terminal")
        << play << u"pub_aab"_s << u"pacote_de_fora"_s;
    QTest::newRow("App Store: key picked") << ios << u"chave_asc/escolher"_s << u"chave_asc"_s;
    QTest::newRow("App Store: busy, then failed") << ios << u"pub_ios_enviar"_s << u"enviar_ios"_s;
    QTest::newRow("App Store: Key ID while the desktop turns light")
        << ios << u"key_id"_s << u"cores"_s;
}

void TestPublicar::focoNosCartoes() {
    // A card is made again (its state read again, busy, a step, an error, the palette) while
    // one of its controls has the keyboard's focus: that control's new one takes it, with the
    // reason it had come for, and the focus stays inside the panel while the control is
    // disabled for the work; it never passes by the button beside the panel that stands for the
    // side bar.
    QFETCH(QString, cartao);
    QFETCH(QString, focada);
    QFETCH(QString, acao);
    Cena c;
    c.falsas.reconferir();
    const auto semCredenciais = qScopeGuard([] {
        for (const QString& k : {u"play_service_account"_s, u"asc_chave_p8"_s})
            aguardar(Cofre::apagar(k));
    });
    const ProjetoLocalPtr p =
        c.projeto(u"Loja"_s, acao == u"enviar_ios"_s ? TipoProjeto::flutter : TipoProjeto::web);
    const QString aab = p->pasta + u"/build/app/outputs/bundle/release/app-release.aab"_s;
    const QString gradlew = p->pasta + u"/android/gradlew"_s;
    if (acao == u"compilar"_s || acao == u"pacote_de_fora"_s)
        c.falsas.instalarEm(u"gradlew"_s, gradlew);
    if (acao == u"compilar"_s) {
        c.falsas.controlar(u"gradlew.saida"_s, comLinhas(1, 7));
        c.falsas.controlar(u"gradlew.espera"_s, "");
        c.falsas.controlar(u"gradlew.codigo"_s, "1");
    }
    if (acao == u"pacote_de_fora"_s)
        c.falsas.controlar(u"gradlew.deixa"_s,
                           "app/build/outputs/bundle/release/app-release.aab\n");
    if (acao == u"enviar_sem_pacote"_s) {
        // A bundle and the account, but no package name in the project.
        escreverArquivo(aab, "PK");
        aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    }
    if (acao == u"enviar_ios"_s) {
        aguardar(Cofre::gravar(u"asc_chave_p8"_s, u"chave"_s));
        c.instalar(u"flutter"_s);
        c.falsas.controlar(u"flutter.saida"_s, comLinhas(1, 7));
        c.falsas.controlar(u"flutter.espera"_s, "");
        c.falsas.controlar(u"flutter.codigo"_s, "1");
    }
    if (acao == u"conta_play"_s) {
        c.escolha = c.amb.casa() + u"/conta.json"_s;
        escreverArquivo(*c.escolha, "{\"type\":\"service_account\"}");
    }
    if (acao == u"chave_asc"_s) {
        c.escolha = c.amb.casa() + u"/AuthKey.p8"_s;
        escreverArquivo(*c.escolha,
                        "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\n");
    }
    c.abrir(p);
    BotaoAoLado lado(c.janela.get());
    QVERIFY(BotaoAoLado::ativar(c.janela.get()));
    // The cards' first reads of the vault and the settings are done.
    TV_ESPERAR(soltosRodando() == 0, 20000, u"%1 tasks still run"_s.arg(soltosRodando()));

    // The focus stop of `nome` in the card as it is now.
    const auto controle = [&](const QString& nome) -> QWidget* {
        QWidget* w = c.cartao(cartao);
        for (const QString& parte : nome.split(u'/'))
            w = w ? w->findChild<QWidget*>(parte) : nullptr;
        if (auto* campo = qobject_cast<CampoTexto*>(w))
            return campo->controle();
        if (auto* menu = qobject_cast<SeletorMenu*>(w))
            return menu->findChild<QAbstractButton*>();
        return w;
    };
    if (acao == u"endereco_invalido"_s)
        c.digitar(u"pub_sub"_s, u"a--b"_s);
    QPointer<QWidget> antes = controle(focada);
    QVERIFY2(antes && antes->isEnabled(), qPrintable(focada));
    QTRY_VERIFY(antes->isVisible());
    // From elsewhere, as Tab brings it.
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes.data());
    const int focosAoLado = lado.focos->vezes;
    const auto dentro = [&] { return c.painel->isAncestorOf(QApplication::focusWidget()); };
    const bool campo = qobject_cast<QLineEdit*>(antes) != nullptr;
    const auto tecla = [&] { QTest::keyClick(antes, campo ? Qt::Key_Return : Qt::Key_Space); };

    if (acao == u"endereco_invalido"_s) {
        tecla();
        QTRY_COMPARE(c.erro(cartao), T::x(u"pub_sub_formato"_s));
    } else if (acao == u"publicar_web"_s) {
        // No npm here: it stops at the build, once the service has answered.
        tecla();
        QVERIFY(c.ocupado(cartao, u"pub_web_acao"_s));
        QVERIFY2(dentro(), qPrintable(ondeEstaOFoco()));
        QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(cartao, u"pub_web_acao"_s), 20000);
        QCOMPARE(c.erro(cartao), T::x(u"maq_falta"_s));
    } else if (acao == u"faixa"_s) {
        // Space opens the menu, Enter chooses in it.
        tecla();
        auto* faixa = c.cartao(cartao)->findChild<SeletorMenu*>(u"faixa"_s);
        QWidget* menu = faixa->menuAberto();
        QVERIFY(menu);
        QAbstractButton* fechada = nullptr;
        for (QAbstractButton* b : menu->findChildren<QAbstractButton*>())
            if (b->text().contains(T::x(u"pub_faixa_fechada"_s)))
                fechada = b;
        QVERIFY(fechada);
        QTest::keyClick(fechada, Qt::Key_Return);
        QTRY_COMPARE(c.cartao(cartao)->findChild<SeletorMenu*>(u"faixa"_s)->atual().valor,
                     u"fechada"_s);
        // The window active again once the menu is gone, as the window manager makes it.
        c.janela->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.janela.get()));
    } else if (acao == u"conta_play"_s || acao == u"chave_asc"_s) {
        tecla();
        const QString linha = acao;
        TV_ESPERAR(c.cartao(cartao)->findChild<QWidget*>(linha) &&
                       c.cartao(cartao)->findChild<QWidget*>(linha)->findChild<QLabel*>(u"nota"_s),
                   20000, c.escolhas.join(u", "_s) + u" / "_s + c.erro(cartao));
    } else if (acao == u"compilar"_s) {
        tecla();
        QVERIFY(c.ocupado(cartao, u"pub_aab"_s));
        QVERIFY2(dentro(), qPrintable(ondeEstaOFoco()));
        // The build's output comes in under the buttons while it runs.
        QTRY_VERIFY(c.painel->findChild<QWidget*>(u"saida_curta"_s));
        QVERIFY2(dentro(), qPrintable(ondeEstaOFoco()));
        c.falsas.soltar(u"gradlew.espera"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(cartao, u"pub_aab"_s), 20000);
        QCOMPARE(c.erro(cartao), linhas(4, 7));
    } else if (acao == u"enviar_sem_pacote"_s) {
        tecla();
        QTRY_COMPARE(c.erro(cartao), u"applicationId"_s);
    } else if (acao == u"pacote_de_fora"_s) {
        const QStringList argumentos{u"bundleRelease"_s};
        const ProcessoVivoPtr build = aguardar(
            Maquina::eu().rodar(gradlew, argumentos, p->pasta + u"/android"_s, u"terminal"_s));
        QCOMPARE(aguardar(build->saida()), 0);
        TV_ESPERAR(c.cartao(cartao)->findChild<QWidget*>(u"aab"_s), 10000, build->texto());
    } else if (acao == u"enviar_ios"_s) {
        tecla();
        QVERIFY(c.ocupado(cartao, u"pub_ios_enviar"_s));
        // The archive build's step on the button while it runs.
        QTRY_COMPARE(c.botao(cartao, u"pub_ios_enviar"_s)->text(), u"flutter build ipa"_s);
        QVERIFY2(dentro(), qPrintable(ondeEstaOFoco()));
        c.falsas.soltar(u"flutter.espera"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.ocupado(cartao, u"pub_ios_enviar"_s), 20000);
        QCOMPARE(c.erro(cartao), u"linha 7"_s);
    } else {
        c.janela->definirCores(Cores::claras());
    }
    QTest::qWait(50);
    QWidget* depois = controle(focada);
    QVERIFY(depois);
    QVERIFY2(depois != antes.data(), "the card was not made again");
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(ondeEstaOFoco()));
    // A line edit is not given Tab's reason: it would select the whole text, for the next key
    // to replace.
    QCOMPARE(motivoDoFoco(depois), campo ? Qt::OtherFocusReason : Qt::TabFocusReason);
    QCOMPARE(lado.focos->vezes, focosAoLado);
    QCOMPARE(lado.apertos, 0);
}

QTEST_MAIN(TestPublicar)
#include "test_publicar.moc"
