// ctest-labels: nucleo
#include "base/costuras.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/escolha_de_estilo.h"
#include "nucleo/estilos.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Opcional = std::optional<QString>;
// Lets optional strings travel through the data columns, where an absent kind must stay distinct
// from an empty one.
Q_DECLARE_METATYPE(Opcional)

namespace {

// Has the column's own type; a bare std::nullopt is of another type and could not be streamed into
// an Opcional column.
const Opcional nada = std::nullopt;

// Writes the base address to the remote configuration and waits until it is stored. The setting
// outlives the test that made it, which is why cleanup restores it.
void usarBase(const QString& base) {
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"url_base"_s, base}})));
}

// Joins the ids in list order, so one string comparison covers order, spelling, additions and
// removals.
QString ids(const QString& tipo) {
    QStringList l;
    for (const EstiloDeModelo& m : Estilos::lista(tipo))
        l << m.id;
    return l.join(u',');
}

} // namespace

class TestEstilos : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { restaurarConfigRemota(); }
    void tabelaPorTipoNaOrdemDaGaleria();
    void acharProcuraDentroDoTipo();
    void enderecosVemDaBaseConfigurada();
    void textoParaOAgente_data();
    void textoParaOAgente();
    void textoSemServicoTemSoADescricao();
    void limparReferenciasGuardaOutrosAnexos();
    void miniaturaDoServicoEhWebp();
    void tipoDoPlano_data();
    void tipoDoPlano();
    void marcadorDeModelos_data();
    void marcadorDeModelos();
    void escolhaDeEstilo();
};

// Pins the lists id by id, then checks what holds across them: no id twice, and no template
// without its names, visual or layout.
void TestEstilos::tabelaPorTipoNaOrdemDaGaleria() {
    // The service finds each template's files by kind and id: both must stay as they are.
    QCOMPARE(
        ids(u"jogo"_s),
        u"neon-arcade,pixel-8bit,candy-casual,saga-mapa,lobby-heroi,console-lateral,"
        "carrossel-modos,toque-para-iniciar,placa-madeira,terminal-crt,caderno-rabisco,"
        "minimal-pastel,cassino-ouro,espaco-cosmico,gibi-hq,anime-rpg,low-poly,isometrico-cidade,"
        "noir-mono,terror-escuro,natal-neve,halloween-doce,pirata,faroeste,egito,oriental-tinta,"
        "vaporwave,esporte-estadio,corrida-velocidade,vidro-moderno,brutalista,papel-recortado,"
        "massinha,aquarela,fazenda-cozy,submarino,vulcao-lava,gelo-cristal,steampunk,"
        "cyberpunk-glitch,gameboy,tabuleiro-classico,quiz-show,bauhaus,kawaii,"
        "medieval-pergaminho,selva-aventura,metro-blocos,origami,arcade-gabinete"_s);
    QCOMPARE(ids(u"app"_s),
             u"ios-limpo,material-you,escuro-premium,vidro-desfoque,neumorfismo,bento-grade,"
             "fintech-cartoes,fitness-energia,delivery-comida,loja-moda,rede-social,chat-mensagens,"
             "agenda-planner,tarefas-minimal,meditacao-calma,musica-player,video-streaming,"
             "viagem-reserva,imoveis,saude-clinica,escola-infantil,curso-online,noticias-leitor,"
             "receitas,carteira-cripto,painel-analitico,pastel-fofo,brutalista-app,retro-y2k,"
             "neon-cyber,terroso-organico,luxo-serifa,placar-esportes,clima-gradiente,mapa-local,"
             "agendar-salao,pet-cuidado,notas-papel,habitos-tracker,comunidade-igreja"_s);
    QCOMPARE(
        ids(u"site"_s),
        u"corporativo-limpo,startup-gradiente,restaurante-elegante,portfolio-minimal,loja-online,"
        "curso-lancamento,evento-conferencia,imobiliaria,clinica-medica,academia,advocacia,"
        "agencia-ousada,produto-saas,fotografia,casamento,igreja,ong-causa,turismo,cafeteria,"
        "confeitaria,salao-beleza,barbearia,escola-infantil-site,banda-musica,tech-escuro,"
        "revista-editorial,blog-pessoal,web3-cripto,arquitetura,construtora,concessionaria,"
        "pet-shop,hotel-resort,brutalista-site,retro-anos-90,vidro-site,ludico-3d,suico-grade,"
        "balada-neon,eco-organico"_s);
    // Only the exact kind has a list: jogos is the folder name used in addresses, not a kind.
    QVERIFY(Estilos::lista(u"jogos"_s).isEmpty());
    QVERIFY(Estilos::lista(QString()).isEmpty());

    // Kept outside the loop over kinds, so ids must be unique across all three. That is why
    // brutalista, brutalista-app and brutalista-site are spelled apart.
    QSet<QString> vistos;
    for (const QString& tipo : {u"jogo"_s, u"app"_s, u"site"_s})
        for (const EstiloDeModelo& m : Estilos::lista(tipo)) {
            QVERIFY2(!vistos.contains(m.id), qPrintable(m.id));
            vistos.insert(m.id);
            QVERIFY2(!m.nomePt.isEmpty() && !m.nomeEn.isEmpty() && !m.nomeEs.isEmpty() &&
                         !m.visual.isEmpty() && !m.layout.isEmpty(),
                     qPrintable(m.id));
        }
    // 50 for jogo, 40 for app and 40 for site.
    QCOMPARE(vistos.size(), 130);

    const EstiloDeModelo ios = Estilos::lista(u"app"_s).first();
    QCOMPARE(ios.nome(u"en"_s), u"Clean iOS"_s);
    QCOMPARE(ios.nome(u"es"_s), u"iOS Limpio"_s);
    // A language without a name of its own falls back to the Portuguese one.
    QCOMPARE(ios.nome(u"fr"_s), u"iOS Limpo"_s);
}

// The lookup needs both parts to fit: an id that exists under another kind, a missing id and an
// unknown kind all find nothing.
void TestEstilos::acharProcuraDentroDoTipo() {
    QVERIFY(!Estilos::achar(u"jogo"_s, u"ios-limpo"_s));
    QCOMPARE(Estilos::achar(u"app"_s, u"ios-limpo"_s)->nomePt, u"iOS Limpo"_s);
    QVERIFY(!Estilos::achar(u"app"_s, nada));
    QVERIFY(!Estilos::achar(u"outro"_s, u"ios-limpo"_s));
}

// The addresses come from url_base in the remote configuration, even while TOLVENDO_URL points
// elsewhere.
void TestEstilos::enderecosVemDaBaseConfigurada() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s); // moves the API, not these files
    // Two trailing slashes, both of which must go: the expected addresses have a single one before
    // assets.
    usarBase(u"https://exemplo.com.br//"_s);
    // The kind becomes a plural folder, jogo to jogos. The thumbnail sits directly in it, the
    // reference picture under ref and the code under tsx.
    QCOMPARE(Estilos::urlMiniatura(u"jogo"_s, u"gameboy"_s),
             u"https://exemplo.com.br/assets/img/jogos/gameboy.webp"_s);
    QCOMPARE(Estilos::urlReferencia(u"app"_s, u"receitas"_s),
             u"https://exemplo.com.br/assets/img/apps/ref/receitas.jpg"_s);
    QCOMPARE(Estilos::urlTemplate(u"site"_s, u"igreja"_s),
             u"https://exemplo.com.br/assets/img/sites/tsx/igreja.tsx"_s);
}

// Each row sets what the service holds for one template and names the files and phrases that must
// result. The first three cover the kinds with everything served; the others take away or spoil
// one piece at a time, and the last takes away both.
void TestEstilos::textoParaOAgente_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("id");
    // -1: the service has no such file; -2: it never answers; otherwise a reference of that many
    // bytes (0: a real JPEG).
    QTest::addColumn<int>("referencia");
    QTest::addColumn<QByteArray>("template_"); // "-": the real template; empty: none
    QTest::addColumn<QString>("imagem");       // expected picture file, empty: none
    QTest::addColumn<QString>("codigo");       // expected template file, empty: none
    QTest::addColumn<QStringList>("trechos");  // parts the text holds

    // The phrases are cut around the parts that vary, such as the template's name. A game gets a
    // tall picture and a file called modelo-menu, unlike its code file, modelo-jogo.
    QTest::newRow("jogo") << u"jogo"_s << u"neon-arcade"_s << 0 << QByteArray("-")
                          << u"modelo-menu.jpg"_s << u"modelo-jogo.tsx"_s
                          << QStringList{u"\n\nMENU TEMPLATE — "_s,
                                         u"\n- Visual style: synthwave neon on near-black"_s,
                                         u"\n- Layout: centered stack"_s,
                                         u"The gameplay itself follows the plan, not the "
                                         "template. The picture is `.anexos/modelo-menu.jpg` "
                                         "(1024x1536): open it"_s,
                                         u"through preview_screenshot. It is a reference"_s,
                                         u"in the app.\n\nTHE TEMPLATE IN CODE — "
                                         "`.anexos/modelo-jogo.tsx`"_s,
                                         u"rebuild the title/menu screen from it"_s};
    QTest::newRow("app") << u"app"_s << u"receitas"_s << 0 << QByteArray("-") << u"modelo-app.jpg"_s
                         << u"modelo-app.tsx"_s
                         << QStringList{u"\n\nAPP TEMPLATE — "_s,
                                        u"`.anexos/modelo-app.jpg` (1024x1536)"_s,
                                        u"rebuild the main screen from it"_s};
    // The site is the one kind here with a wide picture, 1536x1024, and with the desktop device
    // named for the screenshot.
    QTest::newRow("site") << u"site"_s << u"igreja"_s << 0 << QByteArray("-")
                          << u"modelo-site.jpg"_s << u"modelo-site.tsx"_s
                          << QStringList{u"\n\nWEBSITE TEMPLATE — "_s,
                                         u"`.anexos/modelo-site.jpg` (1536x1024)"_s,
                                         u"preview_screenshot (device desktop). It is"_s,
                                         u"rebuild the top of the home page from it"_s};
    // With the next row this pins the threshold: 1000 bytes are refused and 1001 accepted. The
    // phrase runs straight from the description into the code section, so no picture paragraph can
    // stand between them.
    QTest::newRow("referencia de 1000 bytes")
        << u"jogo"_s << u"pirata"_s << 1000 << QByteArray("-") << QString() << u"modelo-jogo.tsx"_s
        << QStringList{u"not the template.\n\nTHE TEMPLATE IN CODE"_s};
    QTest::newRow("referencia de 1001 bytes")
        << u"jogo"_s << u"pirata"_s << 1001 << QByteArray("-") << u"modelo-menu.jpg"_s
        << u"modelo-jogo.tsx"_s << QStringList{u"(1024x1536)"_s};
    // Code without an export default is dropped, file and paragraph alike, while the picture is
    // still used.
    QTest::newRow("template sem export default")
        << u"app"_s << u"imoveis"_s << 0 << QByteArray("function X() {}") << u"modelo-app.jpg"_s
        << QString() << QStringList{u"in the app."_s};
    // A reference that hangs costs only the picture: after the limit the text still comes, with
    // the code section in it.
    QTest::newRow("referencia que nunca chega")
        << u"app"_s << u"imoveis"_s << -2 << QByteArray("-") << QString() << u"modelo-app.tsx"_s
        << QStringList{u"follow the plan.\n\nTHE TEMPLATE IN CODE"_s};
    // Neither file exists, so the description alone remains and the sign-off about content closes
    // it.
    QTest::newRow("nada no servico")
        << u"site"_s << u"turismo"_s << -1 << QByteArray() << QString() << QString()
        << QStringList{u"Content and pages follow the plan."_s};
}

// Serves the row's files, asks for the text, then checks that text and folder agree: a file is
// mentioned exactly when it was written.
void TestEstilos::textoParaOAgente() {
    QFETCH(QString, tipo);
    QFETCH(QString, id);
    QFETCH(int, referencia);
    QFETCH(QByteArray, template_);
    QFETCH(QString, imagem);
    QFETCH(QString, codigo);
    QFETCH(QStringList, trechos);

    AmbienteTeste amb;
    ServicoFalso servico;
    // The trailing slash must not end up doubled, or the routes below would not match.
    usarBase(servico.url().toString() + u'/');
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QVERIFY(QDir().mkpath(pasta));
    const QString dir = tipo == u"jogo"_s ? u"jogos"_s : tipo + u's';
    // Sets up the normal files first; the two routes below then put the row's reference and code
    // in their place.
    servico.servirEstilo(tipo, id);
    // Later rules for the same path replace the served files.
    QByteArray ref = ServicoFalso::referenciaDeEstilo(id);
    // Filler bytes, not a picture. The row with 1001 of them is still accepted, so the size
    // decides and the content is not decoded.
    if (referencia > 0)
        ref = QByteArray(referencia, 'j');
    // Both negative values prepare a 404; for -2 it is never sent, because the flag below holds
    // the answer back.
    RespostaFalsa respostaDaRef = referencia >= 0 ? RespostaFalsa::texto(ref, 200, "image/jpeg")
                                                  : RespostaFalsa::texto("nada", 404);
    if (referencia == -2) {
        respostaDaRef.nuncaResponde = true;
        // A short limit, so that the row does not wait out the usual one.
        costuras().limiteDoEstilo = std::chrono::milliseconds(300);
    }
    servico.rota("GET", u"/assets/img/%1/ref/%2.jpg"_s.arg(dir, id), respostaDaRef);
    const QByteArray tsx = template_ == "-" ? ServicoFalso::templateDeEstilo(id) : template_;
    // An empty template stands for a file the service does not have, hence a 404 and not an empty
    // 200.
    servico.rota("GET", u"/assets/img/%1/tsx/%2.tsx"_s.arg(dir, id),
                 tsx.isEmpty() ? RespostaFalsa::texto("nada", 404)
                               : RespostaFalsa::texto(tsx, 200, "text/plain"));

    const QString texto = aguardar(Estilos::textoParaOAgente(tipo, id, pasta));
    for (const QString& t : trechos)
        QVERIFY2(texto.contains(t), qPrintable(u"missing «%1» in:\n%2"_s.arg(t, texto)));
    QCOMPARE(texto.contains(u" The picture is "_s), !imagem.isEmpty());
    QCOMPARE(texto.contains(u"THE TEMPLATE IN CODE"_s), !codigo.isEmpty());

    // A folder that was never created lists as empty, which is what the last row expects.
    QStringList escritos = QDir(pasta + u"/.anexos"_s).entryList(QDir::Files);
    QStringList esperados;
    if (!imagem.isEmpty())
        esperados << imagem;
    if (!codigo.isEmpty())
        esperados << codigo;
    // Sorted because the expected names are added picture first: modelo-menu.jpg goes in before
    // modelo-jogo.tsx but sorts after it.
    escritos.sort();
    esperados.sort();
    QCOMPARE(escritos, esperados);
    // The file must hold the served bytes unchanged.
    if (!imagem.isEmpty())
        QCOMPARE(lerArquivo(pasta + u"/.anexos/"_s + imagem), ref);
    if (!codigo.isEmpty())
        QCOMPARE(lerArquivo(pasta + u"/.anexos/"_s + codigo), tsx);

    // Public files: fetched plainly, never with a credential.
    const auto pedidos = servico.pedidos();
    // One request for the reference and one for the code in each row, so a 404 or a timeout is not
    // tried again.
    QCOMPARE(pedidos.size(), 2);
    for (const PedidoRecebido& p : pedidos)
        QVERIFY2(!p.tem("authorization"), qPrintable(p.caminho));
}

// With no service to reach, the call must still succeed and give the description, and it must
// leave the project folder untouched.
void TestEstilos::textoSemServicoTemSoADescricao() {
    AmbienteTeste amb;
    quint16 porta = 0;
    {
        // Borrows a free port from the system. The server closes at the end of the block, so
        // connections to that port are refused at once and the test does not wait for a timeout.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        porta = s.serverPort();
    }
    usarBase(u"http://127.0.0.1:%1"_s.arg(porta));
    const EstiloDeModelo m = *Estilos::achar(u"app"_s, u"ios-limpo"_s);
    const QString texto = aguardar(Estilos::textoParaOAgente(u"app"_s, u"ios-limpo"_s, amb.raiz()));
    QVERIFY2(texto.startsWith(u"\n\nAPP TEMPLATE — "_s), qPrintable(texto));
    // Together with the check on the beginning this leaves only the template's name unpinned. No
    // picture or code section can follow, because the text has to end here.
    QVERIFY2(texto.endsWith(u".\n- Visual style: "_s + m.visual + u"\n- Layout: "_s + m.layout +
                            u"\nWhere this differs from the default look of the "
                            "professional-app-layout skill, the template wins. Screens and "
                            "features follow the plan."_s),
             qPrintable(texto));
    // The folder is made only when there is something to put in it.
    QVERIFY(!QFileInfo::exists(amb.raiz() + u"/.anexos"_s));
    // An id from another kind gives an empty text, not an error.
    QCOMPARE(aguardar(Estilos::textoParaOAgente(u"jogo"_s, u"ios-limpo"_s, amb.raiz())), QString());
}

// Only the six names the templates use are deleted, whatever the kind, so that switching from one
// kind to another leaves no old reference behind. The user's own attachments stay.
void TestEstilos::limparReferenciasGuardaOutrosAnexos() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz();
    const QStringList nossos{u"modelo-menu.jpg"_s, u"modelo-app.jpg"_s, u"modelo-site.jpg"_s,
                             u"modelo-jogo.tsx"_s, u"modelo-app.tsx"_s, u"modelo-site.tsx"_s};
    for (const QString& n : nossos)
        escreverArquivo(pasta + u"/.anexos/"_s + n, "x");
    escreverArquivo(pasta + u"/.anexos/foto.png"_s, "p");
    Estilos::limparReferencias(pasta);
    // The folder survives because one foreign file is still in it.
    QCOMPARE(QDir(pasta + u"/.anexos"_s).entryList(QDir::Files), QStringList{u"foto.png"_s});

    QFile::remove(pasta + u"/.anexos/foto.png"_s);
    escreverArquivo(pasta + u"/.anexos/modelo-site.tsx"_s, "x");
    Estilos::limparReferencias(pasta);
    // Once the last file is one of ours, the emptied folder goes too.
    QVERIFY(!QFileInfo::exists(pasta + u"/.anexos"_s));
    Estilos::limparReferencias(pasta); // nothing left: no failure
}

// Fetches a thumbnail from its built address through the program's own network client and decodes
// it, so address, service and image format are checked in one go.
void TestEstilos::miniaturaDoServicoEhWebp() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.servirEstilo(u"jogo"_s, u"gameboy"_s);
    usarBase(servico.url().toString());
    QNetworkReply* r =
        Api::cliente().get(QNetworkRequest(QUrl(Estilos::urlMiniatura(u"jogo"_s, u"gameboy"_s))));
    // On failure the message carries the reply's own error text.
    TV_ESPERAR(r->isFinished(), 20000, r->errorString());
    const QByteArray bytes = r->readAll();
    r->deleteLater();
    // Naming the format keeps Qt from guessing: a JPEG or PNG served under this name would give a
    // null image. It needs Qt's WebP plugin to be installed.
    const QImage img = QImage::fromData(bytes, "WEBP");
    QVERIFY2(!img.isNull(), qPrintable(u"%1 bytes"_s.arg(bytes.size())));
    // The size of the fake service's small thumbnail, in the same 2:3 shape as the 1024x1536
    // references.
    QCOMPARE(img.size(), QSize(16, 24));
}

// The rows fix an order of precedence: game words in the plan or a request come first, then the
// open tab, then site words, and app when nothing else decides.
void TestEstilos::tipoDoPlano_data() {
    QTest::addColumn<QString>("plano");
    QTest::addColumn<QStringList>("pedidos");
    QTest::addColumn<Opcional>("aba");
    QTest::addColumn<Opcional>("esperado");

    // A game word in the plan wins even though the site tab is open.
    QTest::newRow("quiz vence a aba site") << u"Um quiz de capitais com ranking"_s << QStringList{}
                                           << Opcional(u"site"_s) << Opcional(u"jogo"_s);
    // The word página counts when the user asks for it; the next row has it only in the plan,
    // where it merely describes a screen and the answer stays app.
    QTest::newRow("pedido com página")
        << u"Vitrine com formulário de contato"_s << QStringList{u"quero uma página de vendas"_s}
        << nada << Opcional(u"site"_s);
    QTest::newRow("página só no plano não é site") << u"Uma página inicial com lista de tarefas"_s
                                                   << QStringList{} << nada << Opcional(u"app"_s);
    // Capitals do not matter: Website is enough.
    QTest::newRow("site no plano")
        << u"Um Website para a padaria"_s << QStringList{} << nada << Opcional(u"site"_s);
    // All requests are searched, not just the first, again without regard to case.
    QTest::newRow("jogo num pedido")
        << u"Tela com placar"_s << QStringList{u"oi"_s, u"faz um JOGO da velha"_s} << nada
        << Opcional(u"jogo"_s);
    // Words that only begin like jogo and site must not decide.
    QTest::newRow("palavra dentro de outra")
        << u"Aplicativo de jogadores, sitiado"_s << QStringList{} << nada << Opcional(u"app"_s);
    // The app tab outweighs a landing page in the plan.
    QTest::newRow("aba app vence site")
        << u"landing page da loja"_s << QStringList{} << Opcional(u"app"_s) << Opcional(u"app"_s);
    QTest::newRow("aba site vence app")
        << u"controle de gastos"_s << QStringList{} << Opcional(u"site"_s) << Opcional(u"site"_s);
    // The game tab alone does not make a game: the plan has no game word, so the answer is the
    // default.
    QTest::newRow("aba jogo não faz jogo")
        << u"controle de gastos"_s << QStringList{} << Opcional(u"jogo"_s) << Opcional(u"app"_s);
    // A tab that has no templates gives no kind at all, not the default.
    QTest::newRow("aba sem modelos")
        << u"controle de gastos"_s << QStringList{} << Opcional(u"outro"_s) << nada;
}

void TestEstilos::tipoDoPlano() {
    QFETCH(QString, plano);
    QFETCH(QStringList, pedidos);
    QFETCH(Opcional, aba);
    QFETCH(Opcional, esperado);
    QCOMPARE(Estilos::tipoDoPlano(plano, pedidos, aba), esperado);
}

// Each row gives the kind read from the mark and the text left once the marks are taken out.
void TestEstilos::marcadorDeModelos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<Opcional>("tipo");
    QTest::addColumn<QString>("sem");

    // Spaces and capitals inside the mark are accepted. Taking it out leaves seven line breaks in
    // a row, which shrink to two, a single blank line.
    QTest::newRow("com tipo") << u"Escolha:\n\n\n[[ Modelos : APP ]]\n\n\n\nFim"_s
                              << Opcional(u"app"_s) << u"Escolha:\n\nFim"_s;
    // A mark without a kind gives an empty string, which differs from nada, meaning no mark. The
    // first mark decides, yet both are removed, and the spaces left around the e are trimmed.
    QTest::newRow("sem tipo") << u"[[modelos]] e [[modelos:site]]"_s << Opcional(u""_s) << u"e"_s;
    // With an unknown kind the brackets are ordinary text and stay.
    QTest::newRow("tipo desconhecido não é marca")
        << u"[[modelos:loja]]"_s << nada << u"[[modelos:loja]]"_s;
    // The ends are trimmed even when there is no mark to remove.
    QTest::newRow("sem marca") << u"  nada aqui \n"_s << nada << u"nada aqui"_s;
    // The first "[[" is not always where the mark opens.
    QTest::newRow("colchete a mais") << u"[[[modelos:jogo]]"_s << Opcional(u"jogo"_s) << u"["_s;
    // The search must pass over a complete link and a stray pair of brackets before it reaches the
    // real mark. A line break inside the mark is allowed.
    QTest::newRow("outros colchetes antes")
        << u"a [[link]] e [[ [[\nmodelos:site]]"_s << Opcional(u"site"_s) << u"a [[link]] e [["_s;
    // Puts 200,000 characters ahead of the mark: a search that gives up on long input would report
    // no mark.
    const QString longo = QString(200'000, u'x');
    QTest::newRow("depois de um texto longo")
        << longo + u"[[modelos]]"_s << Opcional(u""_s) << longo;
}

void TestEstilos::marcadorDeModelos() {
    QFETCH(QString, texto);
    QFETCH(Opcional, tipo);
    QFETCH(QString, sem);
    QCOMPARE(Estilos::marcadorDeModelos(texto), tipo);
    QCOMPARE(Estilos::semMarcadorDeModelos(texto), sem);
}

// Walks one object through its states, so the order of the calls matters: each check builds on the
// choice left by the calls before it.
void TestEstilos::escolhaDeEstilo() {
    EscolhaDeEstilo e;
    QSignalSpy mudou(&e, &EscolhaDeEstilo::mudou);
    QCOMPARE(e.codigo(), nada);

    e.escolher(u"site"_s, nada);
    QCOMPARE(e.tipo(), nada); // a kind without an id clears the kind too
    QCOMPARE(e.codigo(), nada);

    e.escolher(u"site"_s, u"igreja"_s);
    // The code is kind and id joined by a colon.
    QCOMPARE(e.codigo(), Opcional(u"site:igreja"_s));
    // Moving to the tab of the chosen kind keeps the choice; moving to the app tab further down
    // clears it, since a site template does not fit there.
    e.trocarAba(u"site"_s);
    QCOMPARE(e.codigo(), Opcional(u"site:igreja"_s));
    QCOMPARE(e.aba(), Opcional(u"site"_s));
    e.trocarAba(u"app"_s);
    QCOMPARE(e.codigo(), nada);
    QCOMPARE(e.id(), nada);
    QCOMPARE(e.aba(), Opcional(u"app"_s));
    // Four calls, two to escolher and two to trocarAba, and four signals in total.
    QCOMPARE(mudou.size(), 4);
}

QTEST_GUILESS_MAIN(TestEstilos)
#include "test_estilos.moc"
