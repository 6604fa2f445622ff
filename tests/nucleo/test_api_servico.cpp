// ctest-labels: nucleo
#include "base/costuras.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/leitura_json.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

// One endpoint call whose result is summed up as a short text for comparison.
using Chamada = std::function<QCoro::Task<QString>()>;
// Lets QVariant, and so the columns of the data tables, hold a call. A row stores the function
// without running it: the request starts when the test function invokes it, after the fake service
// is up and its address is in the environment.
Q_DECLARE_METATYPE(Chamada)
// One endpoint's own time limit in the record of test seams.
using LimiteDoServico = std::chrono::milliseconds Costuras::LimitesDoServico::*;
// A row names the field as a pointer to member, not a duration, so limiteProprioDeCadaEndpoint can
// first write one value to the whole record and then shorten just the field under test through the
// same pointer.
Q_DECLARE_METATYPE(LimiteDoServico)

namespace {

// Builds a JSON object from a literal and aborts the whole run if it can't. Returning an empty
// object instead would let a typo in a table pass for an empty reply, which several rows use on
// purpose.
QJsonObject obj(const char* json) {
    QJsonParseError erro{};
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &erro);
    // fromJson accepts a top-level array without an error, and object() on such a document gives
    // an empty object. The isObject test is what stops that case.
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", json);
    return doc.object();
}

// QJsonObject keeps its keys sorted, so the text comes out in key order and not in the order the
// service sent. That is why the abrirVoz row expects sessao_max_s before ws although its reply
// lists ws first. Expected strings must be written sorted.
QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Turns a usage record into one comparable line. The window and the balance are printed if
// present, so an absent value and a zero stay distinct: "plano=1" has no balance, "plano=0
// saldo=0" has one that is zero.
QString resumoUso(const Uso& u) {
    QString s = u"plano=%1"_s.arg(u.plano);
    if (u.janela5h)
        s += u" 5h=%1/%2"_s.arg(u.janela5h->usadoMilli).arg(u.janela5h->limiteMilli);
    if (u.saldoMilli)
        s += u" saldo=%1"_s.arg(*u.saldoMilli);
    return s;
}

// Each test gets its own HOME and its own fake service, reached through TOLVENDO_URL.
struct Palco {
    // Members are built in this order and destroyed in reverse, so the environment exists before
    // the service starts and outlives it. Swapping them would change both ends.
    AmbienteTeste amb;
    ServicoFalso servico;
    Palco() { servico.usarComoServico(); }
};

// Runs a call and gives its outcome as text, so a table can hold the expected error as a plain
// string. A call that returns normally gives "nenhum" and its value is dropped; a test that needs
// the value too assigns it to a captured variable inside the lambda. Exceptions outside these
// three types pass through.
template <class F> QString erroDe(F&& chamar) {
    try {
        // Handlers are tried in the order written. The general Erro comes last, since placed first
        // it would also take any type derived from it and the detail of the other two would be
        // lost.
        chamar();
    } catch (const ErroApi& e) {
        // The body is substituted last. With chained arg calls, a marker such as %1 inside an
        // earlier text would be replaced by a later call, and JSON from a reply can hold any text.
        return u"ErroApi %1 %2 %3"_s.arg(e.codigo()).arg(e.status()).arg(compacto(e.corpo()));
    } catch (const ErroFormato& e) {
        // Just the type is reported, so the tables pin that the reply was refused for its shape
        // and leave the wording of the error free to change.
        return u"ErroFormato"_s;
    } catch (const Erro& e) {
        // Both texts go in with one arg call, so neither is scanned for markers. A network failure
        // reads "Erro rede"; a reply over the size cap reads "Erro geral grande".
        return u"Erro %1%2"_s.arg(e.codigo(), foiGrandeDemais(e) ? u" grande"_s : QString());
    }
    return u"nenhum"_s;
}

} // namespace

// Drives the Api calls against a local fake HTTP service. Most tests are tables: a _data slot
// fills rows with a call, the reply to serve and the expected outcome, and the slot of the same
// name runs once per row. It sets up a Palco, registers the reply, runs the coroutine to its end
// with aguardar, compares the outcome as text and then inspects the requests the service recorded.
// Session, vault entry, hooks and language are shared by the process, so init and cleanup reset
// them around each row.
class TestApiServico : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // Qt Test finds the rows by name: the slot name plus "_data". Renaming one of the pair without
    // the other leaves the test with no rows to fetch from.
    void pedidoERespostaDeCadaEndpoint_data();
    void pedidoERespostaDeCadaEndpoint();
    void chaveObrigatoriaFaltandoEErroDeFormato_data();
    void chaveObrigatoriaFaltandoEErroDeFormato();
    void soAsChamadasSilenciosasPoupamASessao_data();
    void soAsChamadasSilenciosasPoupamASessao();
    void respostaIlegivelEmCadaEndpoint_data();
    void respostaIlegivelEmCadaEndpoint();
    void entrarGuardaOTokenSoComConta();
    void envioMultipartDoProjeto();
    void envioRespostasDeErro_data();
    void envioRespostasDeErro();
    void baixarProjeto();
    void skillsComServicoForaDoAr();
    void limiteProprioDeCadaEndpoint_data();
    void limiteProprioDeCadaEndpoint();
    void corpoNaOrdemDoServico_data();
    void corpoNaOrdemDoServico();
    void assuntoCortaELimita_data();
    void assuntoCortaELimita();
    void abrirVozCorpos_data();
    void abrirVozCorpos();
    void abrirVozEscolheOToken();
    void imitacaoGuardaProjetosVersoesEPublicacao();
};

// Runs before each row, not once per table. The language is part of what is tested: abrirVoz
// called without arguments sends it in the body, and its row expects "pt".
void TestApiServico::init() {
    T::idioma = u"pt"_s;
}

// Runs after each row, also when a failed QCOMPARE has returned early from the test. Undoing
// shared state here and not at the end of the tests keeps one failure from spreading to the rows
// after it.
void TestApiServico::cleanup() {
    // The session outlives the Palco of a test. Left in place it would break tests that start
    // without one: envioMultipartDoProjeto expects an empty bearer at first, and
    // respostaIlegivelEmCadaEndpoint checks that there is no session at the end.
    aguardar(Api::esquecerSessao());
    // The entry abrirVozEscolheOToken writes. While it holds a voice key, abrirVoz sends that key
    // in place of the session token.
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    // The hooks the tests install capture counters on the test's own stack by reference. That
    // frame is gone by now, so a hook left set would write to dead memory when a later row
    // triggers it.
    Api::aoPerderSessao = nullptr;
    Api::aoAtingirLimite = nullptr;
    T::idioma = u"pt"_s;
}

// Each row pairs the exact request a call must send with a reply and the summary the parsed result
// must give. The odd replies are deliberate: they fix which gaps are filled with a default. Gaps
// that must be refused are in chaveObrigatoriaFaltandoEErroDeFormato.
void TestApiServico::pedidoERespostaDeCadaEndpoint_data() {
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");   // path and, after "?", the query sent
    QTest::addColumn<QJsonObject>("corpo"); // the JSON body expected (empty for a GET)
    QTest::addColumn<QJsonObject>("resposta");
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QString>("resultado");

    // The typed parameters do the conversions: {} becomes an empty object and a lambda becomes a
    // Chamada. Streaming a bare lambda into the row would offer a type that doesn't match the
    // column, which is why tables without this helper wrap theirs in Chamada(...).
    const auto linha = [](const char* nome, QByteArray metodo, QString caminho, QJsonObject corpo,
                          QJsonObject resposta, Chamada chamada, QString resultado) {
        QTest::newRow(nome) << metodo << caminho << corpo << resposta << chamada << resultado;
    };

    // The service's clock may carry a fraction; it is cut, not rounded: 1700000000.7 gives
    // 1700000000. No balance is printed, because this account has a plan.
    linha(
        "uso", "GET", u"/api/uso.php"_s, {},
        obj(R"({"ok": true, "agora": 1700000000.7, "uso": {"plano": true,
                  "janelas": {"5h": {"usado_milli": 250, "limite_milli": 1000}}}})"),
        []() -> QCoro::Task<QString> {
            const auto r = co_await Api::uso();
            co_return u"agora=%1 "_s.arg(r.agora) + resumoUso(r.uso);
        },
        u"agora=1700000000 plano=1 5h=250/1000"_s);
    // A missing "agora" counts as 0, and an empty usage object is accepted as no plan with a zero
    // balance. Leaving out "uso" altogether is an error instead.
    linha(
        "uso sem agora", "GET", u"/api/uso.php"_s, {}, obj(R"({"uso": {}})"),
        []() -> QCoro::Task<QString> {
            const auto r = co_await Api::uso();
            co_return u"agora=%1 "_s.arg(r.agora) + resumoUso(r.uso);
        },
        u"agora=0 plano=0 saldo=0"_s);
    // Called without arguments, extrato asks for page 1. The total is missing from the reply and
    // reads as 0, and an item may carry as little as its origin.
    linha(
        "extrato", "GET", u"/api/uso.php?historico=1&pagina=1"_s, {},
        obj(R"({"itens": [{"criado": 5, "creditos_milli": 1200, "tipo": "computacao"},
                            {"origem": "app"}], "paginas": 3})"),
        []() -> QCoro::Task<QString> {
            const auto e = co_await Api::extrato();
            co_return u"n=%1 paginas=%2 soma=%3 c0=%4 comp=%5 origem1=%6"_s.arg(e.itens.size())
                .arg(e.paginas)
                .arg(e.somaMilli)
                .arg(e.itens.at(0).creditosMilli)
                .arg(e.itens.at(0).eComputacao())
                .arg(e.itens.at(1).origem);
        },
        u"n=2 paginas=3 soma=0 c0=1200 comp=1 origem1=app"_s);
    // A list of the wrong type counts as an empty one, and the page count falls back to 1, not 0.
    // A wrong element inside a real list is treated more strictly: it raises a format error.
    linha(
        "extrato vazio", "GET", u"/api/uso.php?historico=1&pagina=1"_s, {},
        obj(R"({"itens": "nenhum", "soma_milli": 40})"),
        []() -> QCoro::Task<QString> {
            const auto e = co_await Api::extrato();
            co_return u"n=%1 paginas=%2 soma=%3"_s.arg(e.itens.size())
                .arg(e.paginas)
                .arg(e.somaMilli);
        },
        u"n=0 paginas=1 soma=40"_s);
    // The window has a limit but no used amount, which counts as 0, so the summary is 0/9 and the
    // window is still present.
    linha(
        "zerar5h", "POST", u"/api/uso.php"_s, obj(R"({"acao": "zerar5h"})"),
        obj(R"({"uso": {"plano": true, "janelas": {"5h": {"limite_milli": 9}}}})"),
        []() -> QCoro::Task<QString> { co_return resumoUso(co_await Api::zerar5h()); },
        u"plano=1 5h=0/9"_s);
    // Without a plan the balance comes from the "teste" object: 9 here, against the 0 used when
    // that object is missing.
    linha(
        "zerarSemana", "POST", u"/api/uso.php"_s, obj(R"({"acao": "zerar_semana"})"),
        obj(R"({"uso": {"teste": {"saldo_milli": 9}}})"),
        []() -> QCoro::Task<QString> { co_return resumoUso(co_await Api::zerarSemana()); },
        u"plano=0 saldo=9"_s);
    // The id is the one key both projects have. A missing name gives an empty text, while a
    // missing subdomain stays absent and prints as "-", hence "3:A:-" and "4::b".
    linha(
        "projetosDoSite", "GET", u"/api/projetos.php"_s, {},
        obj(R"({"projetos": [{"id": 3, "nome": "A"}, {"id": 4, "subdominio": "b"}]})"),
        []() -> QCoro::Task<QString> {
            QStringList s;
            for (const auto& p : co_await Api::projetosDoSite())
                s << u"%1:%2:%3"_s.arg(p.id).arg(p.nome, p.subdominio.value_or(u"-"_s));
            co_return s.join(u' ');
        },
        u"3:A:- 4::b"_s);
    linha(
        "projetosDoSite sem lista", "GET", u"/api/projetos.php"_s, {}, obj(R"({"ok": true})"),
        []() -> QCoro::Task<QString> {
            co_return QString::number((co_await Api::projetosDoSite()).size());
        },
        u"0"_s);
    // The message list is read leniently: the bare 3 is skipped, a missing role becomes "usuario"
    // and a missing time becomes 0. So three entries give two messages, "usuario:oi:5" and
    // "ia:ok:0". The published address sits inside "projeto" in the reply but is a field of the
    // detail itself.
    linha(
        "detalheDoProjetoSite", "GET", u"/api/projetos.php?id=42"_s, {},
        obj(R"({"projeto": {"id": 42, "url_publicada": "https://x"},
                  "mensagens": [{"texto": "oi", "criado": 5}, 3, {"papel": "ia", "texto": "ok"}]})"),
        []() -> QCoro::Task<QString> {
            const auto d = co_await Api::detalheDoProjetoSite(42);
            QStringList m;
            for (const auto& msg : d.mensagens)
                m << u"%1:%2:%3"_s.arg(msg.papel, msg.texto).arg(msg.criado);
            co_return u"id=%1 url=%2 %3"_s.arg(d.projeto.id)
                .arg(d.urlPublicada.value_or(u"-"_s), m.join(u'|'));
        },
        u"id=42 url=https://x usuario:oi:5|ia:ok:0"_s);
    linha(
        "parear", "POST", u"/api/app.php"_s,
        obj(R"({"acao": "parear", "maquina": "mac-da-ana", "sistema": "macOS 14.5"})"),
        obj(R"({"chave": "tz_abc", "dispositivo": 7})"),
        []() -> QCoro::Task<QString> {
            const auto p = co_await Api::parear(u"mac-da-ana"_s, u"macOS 14.5"_s);
            co_return u"%1 %2"_s.arg(p.chave).arg(p.dispositivo);
        },
        u"tz_abc 7"_s);
    // The refusal must not reach the caller. The shared checks still require that one request was
    // sent, so a version that skipped the call would fail here.
    linha(
        "desparear engole a falha", "POST", u"/api/app.php"_s, obj(R"({"acao": "desparear"})"),
        obj(R"({"ok": false, "erro": "qualquer"})"),
        []() -> QCoro::Task<QString> {
            co_await Api::desparear();
            co_return u"ok"_s;
        },
        u"ok"_s);
    linha(
        "estadoPorChave", "GET", u"/api/app.php?acao=estado"_s, {},
        obj(R"({"conta": {"id": 1, "email": "a@b"}, "uso": {"plano": false}})"),
        []() -> QCoro::Task<QString> {
            const auto r = co_await Api::estadoPorChave();
            co_return r.conta.email + u' ' + resumoUso(r.uso);
        },
        u"a@b plano=0 saldo=0"_s);
    linha(
        "registrarProjetoLocal", "POST", u"/api/app.php"_s,
        obj(R"({"acao": "registrar_projeto", "nome": "Loja"})"), obj(R"({"projeto": 77})"),
        []() -> QCoro::Task<QString> {
            co_return QString::number(co_await Api::registrarProjetoLocal(u"Loja"_s));
        },
        u"77"_s);
    linha(
        "enviarMensagens", "POST", u"/api/app.php"_s, obj(R"({"acao": "mensagens", "projeto": 5,
                  "mensagens": [{"papel": "usuario", "texto": "x", "criado": 1}]})"),
        obj(R"({"ok": true, "recebidas": 1})"),
        []() -> QCoro::Task<QString> {
            // The fields are set by position: time, role, text. The JSON sent puts them in another
            // order, papel, texto, criado.
            const QList<MensagemSite> m{{1, u"usuario"_s, u"x"_s}};
            co_return compacto(co_await Api::enviarMensagens(5, m));
        },
        u"{\"ok\":true,\"recebidas\":1}"_s);
    // Captured by value in the row below: this local ends with the data function, long before the
    // row's call runs. The same holds for the two bodies after it.
    const QJsonObject relatorio = obj(R"({"segundos": 90, "ferramenta": "bash",
        "ultimos": ["a"], "papel": "construtor", "modelo": "rapido"})");
    linha(
        "vigia", "POST", u"/api/app.php?acao=vigia"_s, relatorio,
        obj(R"({"estado": "travado", "fonte": "juiz"})"),
        [relatorio]() -> QCoro::Task<QString> {
            // An empty optional makes value() throw, so a failure that vigia swallowed can't pass
            // for a reply in this row.
            co_return compacto((co_await Api::vigia(relatorio)).value());
        },
        u"{\"estado\":\"travado\",\"fonte\":\"juiz\"}"_s);
    // The body must arrive as given, with empty texts, lists and objects kept: dropping "cauda",
    // "revisao" or "testes" because they are empty would fail the comparison.
    const QJsonObject juizo = obj(R"({"rodada": 1, "pedido": "p",
        "build": {"ok": true, "cauda": ""}, "revisao": [], "testes": {}, "fonte": "x"})");
    linha(
        "qualidade", "POST", u"/api/app.php?acao=qualidade"_s, juizo,
        obj(R"({"decisao": "aprovar", "p": 0.9})"),
        [juizo]() -> QCoro::Task<QString> {
            co_return compacto((co_await Api::qualidade(juizo)).value());
        },
        u"{\"decisao\":\"aprovar\",\"p\":0.9}"_s);
    const QJsonObject skill = obj(R"({"nome": "n", "descricao": "d", "corpo": "c"})");
    linha(
        "salvarSkill", "POST", u"/api/app.php?acao=skill_salvar"_s, skill, obj(R"({"ok": true})"),
        [skill]() -> QCoro::Task<QString> {
            co_return compacto((co_await Api::salvarSkill(skill)).value());
        },
        u"{\"ok\":true}"_s);
    // The text "x" between the two objects is skipped without an error, so the result is "a,b".
    linha(
        "skills", "GET", u"/api/app.php?acao=skills"_s, {},
        obj(R"({"skills": [{"nome": "a"}, "x", {"nome": "b"}], "colher": true})"),
        []() -> QCoro::Task<QString> {
            const auto s = co_await Api::skills();
            QStringList nomes;
            for (const auto& o : s.skills)
                nomes << o.value(u"nome"_s).toString();
            co_return u"colher=%1 %2"_s.arg(s.colher).arg(nomes.join(u','));
        },
        u"colher=1 a,b"_s);
    // Both values have the wrong type and both fall back: an object is not a list, so no skills,
    // and the text "true" is not the boolean, so the flag stays off.
    linha(
        "skills colher so com true", "GET", u"/api/app.php?acao=skills"_s, {},
        obj(R"({"skills": {"nome": "a"}, "colher": "true"})"),
        []() -> QCoro::Task<QString> {
            const auto s = co_await Api::skills();
            co_return u"colher=%1 n=%2"_s.arg(s.colher).arg(s.skills.size());
        },
        u"colher=0 n=0"_s);
    // The arguments are previous, new, reply, while the body names them anterior, resposta, novo.
    // The three distinct letters show a swap at once. -1 stands for no answer, which can't be
    // confused with a probability.
    linha(
        "assunto", "POST", u"/api/app.php?acao=assunto"_s,
        obj(R"({"anterior": "a", "resposta": "r", "novo": "n"})"), obj(R"({"prob": 0.25})"),
        []() -> QCoro::Task<QString> {
            co_return QString::number((co_await Api::assunto(u"a"_s, u"n"_s, u"r"_s)).value_or(-1));
        },
        u"0.25"_s);
    // Checks the session inside the coroutine, right after the co_await: the token must already be
    // in force when entrar returns, not some time later.
    linha(
        "entrar", "POST", u"/api/conta.php"_s,
        obj(R"({"acao": "entrar", "email": "a@b", "senha": "s3"})"),
        obj(R"({"ok": true, "token": "tok", "conta": {"id": 1, "email": "a@b", "nome": "Ana"}})"),
        []() -> QCoro::Task<QString> {
            const Conta c = co_await Api::entrar(u"a@b"_s, u"s3"_s);
            co_return u"%1 sessao=%2"_s.arg(c.nome).arg(Api::temSessao());
        },
        u"Ana sessao=1"_s);
    linha(
        "eu", "GET", u"/api/conta.php?acao=eu"_s, {},
        obj(R"({"conta": {"id": 1, "email": "a@b", "idioma": "es"}, "uso": {"plano": true}})"),
        []() -> QCoro::Task<QString> {
            const auto r = co_await Api::eu();
            co_return r.conta.idioma + u' ' + resumoUso(r.uso);
        },
        u"es plano=1"_s);
    linha(
        "trocarIdioma", "POST", u"/api/conta.php"_s,
        obj(R"({"acao": "atualizar", "idioma": "es"})"), obj(R"({"ok": true})"),
        []() -> QCoro::Task<QString> { co_return compacto(co_await Api::trocarIdioma(u"es"_s)); },
        u"{\"ok\":true}"_s);
    linha(
        "sair esquece mesmo com falha", "POST", u"/api/conta.php"_s, obj(R"({"acao": "sair"})"),
        obj(R"({"ok": false, "erro": "geral"})"),
        []() -> QCoro::Task<QString> {
            // A session is stored first so that its absence afterwards says something. The service
            // refuses the sign-out, and the local session must go all the same.
            co_await Api::guardarSessao(u"tok"_s);
            co_await Api::sair();
            co_return u"sessao=%1"_s.arg(Api::temSessao());
        },
        u"sessao=0"_s);
    // With no mode given, the body has just the action and the language in force, which init set
    // to "pt". The reply is handed back whole.
    linha(
        "abrirVoz", "POST", u"/api/voz.php"_s, obj(R"({"acao": "abrir", "idioma": "pt"})"),
        obj(R"({"ws": "ws://127.0.0.1:1/voz", "sessao_max_s": 600})"),
        []() -> QCoro::Task<QString> { co_return compacto(co_await Api::abrirVoz()); },
        u"{\"sessao_max_s\":600,\"ws\":\"ws://127.0.0.1:1/voz\"}"_s);
    linha(
        "verificarSubdominio", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "verificar", "projeto": 5, "subdominio": "loja"})"),
        obj(R"({"livre": false, "motivo": "em_uso", "sugestao": "loja-2"})"),
        []() -> QCoro::Task<QString> {
            const auto v = co_await Api::verificarSubdominio(5, u"loja"_s);
            co_return u"%1 %2 %3"_s.arg(v.livre).arg(v.motivo.value_or(u"-"_s),
                                                     v.sugestao.value_or(u"-"_s));
        },
        u"0 em_uso loja-2"_s);
    // Only the boolean true means free: the number 1 reads as not free. The reason and the
    // suggestion may both be missing.
    linha(
        "verificarSubdominio livre", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "verificar", "projeto": 5, "subdominio": "loja"})"), obj(R"({"livre": 1})"),
        []() -> QCoro::Task<QString> {
            const auto v = co_await Api::verificarSubdominio(5, u"loja"_s);
            co_return u"%1 %2 %3"_s.arg(v.livre).arg(v.motivo.value_or(u"-"_s),
                                                     v.sugestao.value_or(u"-"_s));
        },
        u"0 - -"_s);
    // An empty subdomain is left out of the body, not sent as "". The address to show is then the
    // one in the service's reply.
    linha(
        "publicarNoSite sem subdominio", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "publicar", "projeto": 5})"),
        obj(R"({"subdominio": "loja", "url": "https://loja.x"})"),
        []() -> QCoro::Task<QString> {
            const auto p = co_await Api::publicarNoSite(5, QString());
            co_return p.subdominio + u' ' + p.url;
        },
        u"loja https://loja.x"_s);
    // A missing url does not raise an error; it comes back as the text "null", so code that uses
    // the field must not take a non-empty url as proof that one was sent.
    linha(
        "publicarNoSite com subdominio", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "publicar", "projeto": 5, "subdominio": "nova"})"),
        obj(R"({"subdominio": "nova"})"),
        []() -> QCoro::Task<QString> {
            const auto p = co_await Api::publicarNoSite(5, u"nova"_s);
            co_return p.subdominio + u' ' + p.url;
        },
        u"nova null"_s);
    // A suggestion goes into the subdomain field, and the subdomain is shown: each cut to a
    // label's length.
    const QString longo = QString(300, u's');
    // The 300 letters come back as 256: too long a suggestion is shortened, not refused.
    linha(
        "verificarSubdominio sugestao longa", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "verificar", "projeto": 5, "subdominio": "loja"})"),
        {{u"livre"_s, false}, {u"sugestao"_s, longo}},
        []() -> QCoro::Task<QString> {
            const auto v = co_await Api::verificarSubdominio(5, u"loja"_s);
            co_return QString::number(v.sugestao.value_or(QString()).size());
        },
        u"256"_s);
    // The same cut applies to the subdomain of a publication, while the url beside it passes
    // through untouched.
    linha(
        "publicarNoSite subdominio longo", "POST", u"/api/publicar.php"_s,
        obj(R"({"acao": "publicar", "projeto": 5})"),
        {{u"subdominio"_s, longo}, {u"url"_s, u"https://loja.x"_s}},
        []() -> QCoro::Task<QString> {
            const auto p = co_await Api::publicarNoSite(5, QString());
            co_return u"%1 %2"_s.arg(p.subdominio.size()).arg(p.url);
        },
        u"256 https://loja.x"_s);
}

// Serves the row's reply, compares the parsed result first and the request afterwards. A wrong
// path therefore shows up as a wrong result before the request is looked at.
void TestApiServico::pedidoERespostaDeCadaEndpoint() {
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    QFETCH(QJsonObject, corpo);
    QFETCH(QJsonObject, resposta);
    QFETCH(Chamada, chamada);
    QFETCH(QString, resultado);

    // Must exist before the call starts: it points TOLVENDO_URL at this row's fake service.
    Palco palco;
    // For "/api/uso.php?historico=1&pagina=1" this gives "/api/uso.php". The query is kept out of
    // the route and compared further down, so a wrong query is reported as such.
    const QString soCaminho = caminho.section(u'?', 0, 0);
    // Any method is answered. A call using the wrong one still gets its reply and then fails on
    // the method comparison, with a clearer message than a missing route would give.
    palco.servico.rota("*", soCaminho, RespostaFalsa::json(resposta));

    // The function object has to stay alive until aguardar returns. Captures of a lambda coroutine
    // live in the lambda, not in the coroutine's frame, so running a temporary copy and waiting
    // later would leave the captured body dangling.
    QCOMPARE(aguardar(chamada()), resultado);

    const auto pedidos = palco.servico.pedidosPara(soCaminho);
    // Exactly one: a silent retry or an extra request on the side would fail here even when the
    // result is right.
    QCOMPARE(pedidos.size(), 1);
    const PedidoRecebido& p = pedidos.first();
    QCOMPARE(p.metodo, metodo);
    // Compared decoded, so the table can be written in plain text. Rows without "?" expect an
    // empty query.
    QCOMPARE(p.query.toString(QUrl::FullyDecoded), caminho.section(u'?', 1));
    if (metodo == "GET") {
        // A GET must carry neither a body nor a content type announcing one.
        QVERIFY(p.corpo.isEmpty());
        QVERIFY(!p.tem("content-type"));
    } else {
        // Compared as parsed objects, so key order doesn't matter here. corpoNaOrdemDoServico
        // checks the order of the bytes.
        QCOMPARE(p.json(), corpo);
        // A prefix test leaves room for a charset parameter after the media type.
        QVERIFY(p.cabecalho("content-type").startsWith("application/json"));
    }
}

// Rows where the gap can't be filled: a required key is missing, or a key is there with the wrong
// type. The calls return an empty text that is never looked at, since reaching it already means no
// error was raised.
void TestApiServico::chaveObrigatoriaFaltandoEErroDeFormato_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QJsonObject>("resposta");
    QTest::addColumn<Chamada>("chamada");

    const Chamada uso = []() -> QCoro::Task<QString> {
        co_await Api::uso();
        co_return {};
    };
    QTest::newRow("uso sem uso") << u"/api/uso.php"_s << obj("{}") << uso;
    QTest::newRow("uso nao objeto") << u"/api/uso.php"_s << obj(R"({"uso": [1]})") << uso;
    // Absent, this key counts as 0; present as text, it is refused. A default covers a missing
    // value, not a wrong one.
    QTest::newRow("agora texto") << u"/api/uso.php"_s << obj(R"({"uso": {}, "agora": "x"})") << uso;
    // The fault lies three levels down, in the end time of one window, and must still refuse the
    // whole reply and not just drop that window.
    QTest::newRow("janela mal formada")
        << u"/api/uso.php"_s
        << obj(R"({"uso": {"plano": true, "janelas": {"5h": {"fim": "amanha"}}}})") << uso;
    QTest::newRow("zerar5h sem uso")
        << u"/api/uso.php"_s << obj(R"({"ok": true})") << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::zerar5h();
               co_return {};
           });
    // Unlike the messages of a project or the skills, an item of the statement that is not an
    // object is not skipped.
    QTest::newRow("extrato item nao objeto")
        << u"/api/uso.php"_s << obj(R"({"itens": [1]})") << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::extrato();
               co_return {};
           });
    QTest::newRow("extrato paginas texto")
        << u"/api/uso.php"_s << obj(R"({"paginas": "2"})") << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::extrato();
               co_return {};
           });
    const Chamada projetos = []() -> QCoro::Task<QString> {
        co_await Api::projetosDoSite();
        co_return {};
    };
    // One good project does not save the list: the second entry makes the whole call fail, so a
    // caller never gets a shortened list that looks complete.
    QTest::newRow("projeto nao objeto")
        << u"/api/projetos.php"_s << obj(R"({"projetos": [{"id": 1}, "x"]})") << projetos;
    // The name may be missing, the id may not: later calls address a project by it.
    QTest::newRow("projeto sem id")
        << u"/api/projetos.php"_s << obj(R"({"projetos": [{"nome": "a"}]})") << projetos;
    const Chamada detalhe = []() -> QCoro::Task<QString> {
        co_await Api::detalheDoProjetoSite(1);
        co_return {};
    };
    QTest::newRow("detalhe sem projeto")
        << u"/api/projetos.php"_s << obj(R"({"mensagens": []})") << detalhe;
    QTest::newRow("detalhe url numero")
        << u"/api/projetos.php"_s << obj(R"({"projeto": {"id": 1, "url_publicada": 3}})")
        << detalhe;
    // A number written as text is not converted, here or for the project id in a later row: "7" is
    // refused where 7 is accepted.
    QTest::newRow("parear dispositivo texto")
        << u"/api/app.php"_s << obj(R"({"chave": "k", "dispositivo": "7"})")
        << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::parear(u"m"_s, u"s"_s);
               co_return {};
           });
    const Chamada estado = []() -> QCoro::Task<QString> {
        co_await Api::estadoPorChave();
        co_return {};
    };
    QTest::newRow("estado sem uso")
        << u"/api/app.php"_s << obj(R"({"conta": {"id": 1}})") << estado;
    QTest::newRow("estado conta sem id")
        << u"/api/app.php"_s << obj(R"({"conta": {"email": "a"}, "uso": {}})") << estado;
    QTest::newRow("registrar projeto texto") << u"/api/app.php"_s << obj(R"({"projeto": "77"})")
                                             << Chamada([]() -> QCoro::Task<QString> {
                                                    co_await Api::registrarProjetoLocal(u"x"_s);
                                                    co_return {};
                                                });
    QTest::newRow("registrar sem projeto")
        << u"/api/app.php"_s << obj(R"({"ok": true})") << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::registrarProjetoLocal(u"x"_s);
               co_return {};
           });
    QTest::newRow("eu sem conta") << u"/api/conta.php"_s << obj(R"({"uso": {}})")
                                  << Chamada([]() -> QCoro::Task<QString> {
                                         co_await Api::eu();
                                         co_return {};
                                     });
    // The reason is optional, yet a wrong type in it refuses the reply even though "livre" is a
    // good value on its own.
    QTest::newRow("verificar motivo numero")
        << u"/api/publicar.php"_s << obj(R"({"livre": true, "motivo": 5})")
        << Chamada([]() -> QCoro::Task<QString> {
               co_await Api::verificarSubdominio(1, u"a"_s);
               co_return {};
           });
}

void TestApiServico::chaveObrigatoriaFaltandoEErroDeFormato() {
    QFETCH(QString, caminho);
    QFETCH(QJsonObject, resposta);
    QFETCH(Chamada, chamada);
    Palco palco;
    palco.servico.rota("*", caminho, RespostaFalsa::json(resposta));
    QCOMPARE(erroDe([&] { aguardar(chamada()); }), u"ErroFormato"_s);
}

// Lists which calls may end the user's session when the service answers that it has expired. A
// silent call must leave the session alone, and some silent calls also hide the error from their
// caller; the two columns keep those apart.
void TestApiServico::soAsChamadasSilenciosasPoupamASessao_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<bool>("silenciosa");
    QTest::addColumn<QString>("erro"); // what reaches the caller

    // The helper takes the call last so the lambdas read well, but the row must be filled in the
    // order of the columns: path, call, silent, error.
    const auto linha = [](const char* nome, QString caminho, bool silenciosa, QString erro,
                          Chamada c) { QTest::newRow(nome) << caminho << c << silenciosa << erro; };
    // The full error keeps its code, status and body. The body's keys are sorted, so "erro" comes
    // before "ok".
    const QString recusa = u"ErroApi sessao 401 {\"erro\":\"sessao\",\"ok\":false}"_s;
    linha("uso", u"/api/uso.php"_s, false, recusa, []() -> QCoro::Task<QString> {
        co_await Api::uso();
        co_return {};
    });
    linha("projetosDoSite", u"/api/projetos.php"_s, false, recusa, []() -> QCoro::Task<QString> {
        co_await Api::projetosDoSite();
        co_return {};
    });
    linha("publicarNoSite", u"/api/publicar.php"_s, false, recusa, []() -> QCoro::Task<QString> {
        co_await Api::publicarNoSite(1, u"a"_s);
        co_return {};
    });
    // From here on the calls are silent. These first ones still raise the refusal for their caller
    // to handle; they just don't end the session over it.
    linha("registrarProjetoLocal", u"/api/app.php"_s, true, recusa, []() -> QCoro::Task<QString> {
        co_await Api::registrarProjetoLocal(u"a"_s);
        co_return {};
    });
    linha("enviarMensagens", u"/api/app.php"_s, true, recusa, []() -> QCoro::Task<QString> {
        co_await Api::enviarMensagens(1, {});
        co_return {};
    });
    linha("trocarIdioma", u"/api/conta.php"_s, true, recusa, []() -> QCoro::Task<QString> {
        co_await Api::trocarIdioma(u"en"_s);
        co_return {};
    });
    linha("abrirVoz", u"/api/voz.php"_s, true, recusa, []() -> QCoro::Task<QString> {
        co_await Api::abrirVoz();
        co_return {};
    });
    // The last three swallow the refusal as well, so the outcome is "nenhum".
    linha("vigia", u"/api/app.php"_s, true, u"nenhum"_s, []() -> QCoro::Task<QString> {
        co_return (co_await Api::vigia({})) ? u"algo"_s : u"nada"_s;
    });
    linha("skills", u"/api/app.php"_s, true, u"nenhum"_s, []() -> QCoro::Task<QString> {
        co_await Api::skills();
        co_return {};
    });
    linha("desparear", u"/api/app.php"_s, true, u"nenhum"_s, []() -> QCoro::Task<QString> {
        co_await Api::desparear();
        co_return {};
    });
}

// Each row gets the same refusal, 401 with code "sessao", and differs in what must follow. A
// normal call reports the loss once and drops the session; a silent one does neither.
void TestApiServico::soAsChamadasSilenciosasPoupamASessao() {
    QFETCH(QString, caminho);
    QFETCH(Chamada, chamada);
    QFETCH(bool, silenciosa);
    QFETCH(QString, erro);

    Palco palco;
    palco.servico.rota("*", caminho,
                       RespostaFalsa::json(obj(R"({"ok": false, "erro": "sessao"})"), 401));
    int perdas = 0;
    Api::aoPerderSessao = [&perdas] { ++perdas; };
    // Stored before the call: without a session there would be nothing to lose and the last check
    // would mean nothing.
    aguardar(Api::guardarSessao(u"tok"_s));

    QCOMPARE(erroDe([&] { aguardar(chamada()); }), erro);
    QCOMPARE(perdas, silenciosa ? 0 : 1);
    // True exactly for the silent rows. Together with the counter this shows that the hook and the
    // forgetting go hand in hand.
    QCOMPARE(Api::temSessao(), silenciosa);
}

// Covers the calls that read a JSON reply, with one outcome for most: a general error that keeps
// the 200. The rest answer with their fallback, written with a leading "= " so that a returned
// text can't be mistaken for an error.
void TestApiServico::respostaIlegivelEmCadaEndpoint_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QString>("desfecho"); // the error that reaches the caller, or "= result"

    const auto linha = [](const char* nome, QString caminho, QString desfecho, Chamada c) {
        QTest::newRow(nome) << caminho << c << desfecho;
    };
    // The good status is kept in the error, the code is the general one and the body is empty,
    // because nothing of the broken reply is passed on.
    const QString ilegivel = u"ErroApi geral 200 {}"_s;
    linha("uso", u"/api/uso.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::uso();
        co_return {};
    });
    linha("extrato", u"/api/uso.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::extrato();
        co_return {};
    });
    linha("zerar5h", u"/api/uso.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::zerar5h();
        co_return {};
    });
    linha("zerarSemana", u"/api/uso.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::zerarSemana();
        co_return {};
    });
    linha("projetosDoSite", u"/api/projetos.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::projetosDoSite();
        co_return {};
    });
    linha("detalheDoProjetoSite", u"/api/projetos.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::detalheDoProjetoSite(1);
        co_return {};
    });
    linha("parear", u"/api/app.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::parear(u"m"_s, u"s"_s);
        co_return {};
    });
    linha("estadoPorChave", u"/api/app.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::estadoPorChave();
        co_return {};
    });
    linha("registrarProjetoLocal", u"/api/app.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::registrarProjetoLocal(u"a"_s);
        co_return {};
    });
    linha("enviarMensagens", u"/api/app.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::enviarMensagens(1, {});
        co_return {};
    });
    linha("entrar", u"/api/conta.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::entrar(u"a@b.c"_s, u"x"_s);
        co_return {};
    });
    linha("eu", u"/api/conta.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::eu();
        co_return {};
    });
    linha("trocarIdioma", u"/api/conta.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::trocarIdioma(u"en"_s);
        co_return {};
    });
    linha("abrirVoz", u"/api/voz.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::abrirVoz();
        co_return {};
    });
    linha("verificarSubdominio", u"/api/publicar.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::verificarSubdominio(1, u"a"_s);
        co_return {};
    });
    linha("publicarNoSite", u"/api/publicar.php"_s, ilegivel, []() -> QCoro::Task<QString> {
        co_await Api::publicarNoSite(1, u"a"_s);
        co_return {};
    });
    // The calls that swallow failures report one, not the success of an empty reply.
    linha("atualizarConfig", u"/api/app.php"_s, u"= false"_s, []() -> QCoro::Task<QString> {
        co_return (co_await Api::atualizarConfig()) ? u"true"_s : u"false"_s;
    });
    // The fallback is a whole record: flag off and no skills, the same as when the service can't
    // be reached.
    linha("skills", u"/api/app.php"_s, u"= false 0"_s, []() -> QCoro::Task<QString> {
        const SkillsDaConta s = co_await Api::skills();
        co_return u"%1 %2"_s.arg(s.colher ? u"true"_s : u"false"_s).arg(s.skills.size());
    });
    linha("vigia", u"/api/app.php"_s, u"= nada"_s, []() -> QCoro::Task<QString> {
        co_return (co_await Api::vigia({})) ? u"algo"_s : u"nada"_s;
    });
    linha("assunto", u"/api/app.php"_s, u"= nada"_s, []() -> QCoro::Task<QString> {
        co_return (co_await Api::assunto(u"a"_s, u"b"_s, u"c"_s)) ? u"algo"_s : u"nada"_s;
    });
}

// A reply cut short with a good status (a proxy, a crashed script): every caller sees an
// error, or its own fallback for a failed call, and never an empty success.
void TestApiServico::respostaIlegivelEmCadaEndpoint() {
    QFETCH(QString, caminho);
    QFETCH(Chamada, chamada);
    QFETCH(QString, desfecho);

    Palco palco;
    // The JSON breaks off inside the word true, with the status and content type of a good reply.
    // Its readable start says "ok": true, which must not be enough for a success.
    palco.servico.rota(
        "*", caminho,
        RespostaFalsa::texto(R"({"ok": true, "uso": {"plano": tr)", 200, "application/json"));
    // One counter serves both hooks, as neither may fire: an unreadable reply says nothing about
    // the session or the limits.
    int ganchos = 0;
    Api::aoPerderSessao = [&ganchos] { ++ganchos; };
    Api::aoAtingirLimite = [&ganchos](QString, std::optional<qint64>) { ++ganchos; };
    QString resultado;
    const QString erro = erroDe([&] { resultado = aguardar(chamada()); });
    // An error is compared as it is; a normal return is compared as "= " plus its text. For vigia
    // that gives "= nada".
    QCOMPARE(erro == u"nenhum"_s ? u"= "_s + resultado : erro, desfecho);
    // An unreadable reply is not asked for again.
    QCOMPARE(palco.servico.pedidosPara(caminho).size(), 1);
    QCOMPARE(ganchos, 0);
    QVERIFY2(!Api::temSessao(), "no session kept from a reply that could not be read");
}

// Goes through signing in with a reply that lacks more than the next one lacks: no token, a token
// without an account, and then the imitation with a wrong and a right password. A session may
// exist after the last step alone.
void TestApiServico::entrarGuardaOTokenSoComConta() {
    Palco palco;
    palco.servico.rota("POST", u"/api/conta.php"_s, RespostaFalsa::json(obj(R"({"ok": true})")));
    // A reply that says ok but has no token is an error made on the client side, hence status 0
    // and not 200.
    QCOMPARE(erroDe([] { aguardar(Api::entrar(u"a@b"_s, u"x"_s)); }), u"ErroApi geral 0 {}"_s);
    QVERIFY(!Api::temSessao());

    palco.servico.rota("POST", u"/api/conta.php"_s,
                       RespostaFalsa::json(obj(R"({"ok": true, "token": "t1"})")));
    // The token is there but the account is not. The session must still be off, so the account has
    // to be read before the token is kept; the other order would leave the user signed in after an
    // error.
    QCOMPARE(erroDe([] { aguardar(Api::entrar(u"a@b"_s, u"x"_s)); }), u"ErroFormato"_s);
    QVERIFY(!Api::temSessao());

    // Against the imitation: the right password gives the account and keeps its token,
    // which later calls carry.
    palco.servico.imitarServico();
    const auto& d = palco.servico.dados();
    QCOMPARE(erroDe([&] { aguardar(Api::entrar(d.email, u"errada"_s)); }),
             u"ErroApi credencial 400 {\"erro\":\"credencial\",\"ok\":false}"_s);
    const Conta c = aguardar(Api::entrar(d.email, d.senha));
    QCOMPARE(c.nome, u"Ana"_s);
    QVERIFY(Api::temSessao());
    aguardar(Api::eu());
    // Reads the token from the request itself, which shows that what was stored is what goes out.
    QCOMPARE(palco.servico.pedidos().last().portador(), std::optional(d.token.toUtf8()));
}

// Takes apart the multipart body of an upload and then follows which token it carries as a key and
// later a session are stored.
void TestApiServico::envioMultipartDoProjeto() {
    Palco palco;
    // The route names a part of the query, so it answers the upload alone and not other actions on
    // the same path.
    palco.servico.rota("POST", u"/api/app.php?acao=versao"_s,
                       RespostaFalsa::json(obj(R"({"ok": true, "versao": 4})")));
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The 12 bytes are the 11 written ones and the literal's closing zero. The line break followed
    // by "--" looks like a multipart boundary, and \xff is not valid UTF-8: both must survive the
    // trip.
    const QByteArray zip("PK\x03\x04\x00\r\n--x\xff", 12);

    // Without any token the header still goes, with nothing after "Bearer " (the server
    // drops the trailing blank, as HTTP allows).
    QCOMPARE(aguardar(Api::enviarVersao(31, zip)), 4);
    PedidoRecebido p = palco.servico.pedidos().last();
    QCOMPARE(p.metodo, QByteArray("POST"));
    QCOMPARE(p.query.toString(), u"acao=versao"_s);
    QVERIFY(p.tem("authorization"));
    QCOMPARE(p.cabecalho("authorization").trimmed(), QByteArray("Bearer"));
    // The upload sends no Accept header, unlike the download, which asks for JSON.
    QVERIFY(!p.tem("accept"));
    const auto partes = p.partes();
    QCOMPARE(partes.size(), 2);
    QCOMPARE(partes[0].nome, QByteArray("projeto"));
    // The project id is an ordinary form field: it has no file name, and its number travels as
    // text.
    QCOMPARE(partes[0].arquivo, QByteArray());
    QCOMPARE(partes[0].corpo, QByteArray("31"));
    QCOMPARE(partes[1].nome, QByteArray("arquivo"));
    QCOMPARE(partes[1].arquivo, QByteArray("projeto.zip"));
    QCOMPARE(partes[1].tipo, QByteArray("application/octet-stream"));
    // Compared byte for byte, so any text conversion or boundary clash on the way would show here.
    QCOMPARE(partes[1].corpo, zip);

    // The session token wins over the access key.
    aguardar(Api::guardarChave(u"tv_chave"_s));
    // No session yet, so the stored access key is used. It is read for this request; nothing has
    // to be restarted after storing it.
    aguardar(Api::enviarVersao(31, zip));
    QCOMPARE(palco.servico.pedidos().last().cabecalho("authorization"),
             QByteArray("Bearer tv_chave"));
    aguardar(Api::guardarSessao(u"sessao1"_s));
    aguardar(Api::enviarVersao(31, zip));
    QCOMPARE(palco.servico.pedidos().last().cabecalho("authorization"),
             QByteArray("Bearer sessao1"));
}

// Uploads have error rules of their own. The error's body is always empty here, a good status must
// be exactly 200, and a 200 that can't be read is a format error, where the calls of
// respostaIlegivelEmCadaEndpoint raise a general one.
void TestApiServico::envioRespostasDeErro_data() {
    QTest::addColumn<RespostaFalsa>("resposta");
    QTest::addColumn<QString>("erro");
    QTest::newRow("erro do servico")
        << RespostaFalsa::json(obj(R"({"ok": false, "erro": "cota"})"), 409)
        << u"ErroApi cota 409 {}"_s;
    // "ok": false decides, not the status. The code is the number 12 and is turned into the text
    // "12".
    QTest::newRow("ok false com 200")
        << RespostaFalsa::json(obj(R"({"ok": false, "erro": 12})")) << u"ErroApi 12 200 {}"_s;
    QTest::newRow("sem codigo") << RespostaFalsa::json(obj(R"({"ok": false})"), 500)
                                << u"ErroApi geral 500 {}"_s;
    // Even with a version in the body, 201 is refused: just 200 counts as a success.
    QTest::newRow("201 nao e sucesso")
        << RespostaFalsa::json(obj(R"({"ok": true, "versao": 2})"), 201)
        << u"ErroApi geral 201 {}"_s;
    // A page that isn't JSON gives no code, so the general one is used, and the status 502 is what
    // remains to tell the cause.
    QTest::newRow("pagina html de erro")
        << RespostaFalsa::texto("<html>502</html>", 502) << u"ErroApi geral 502 {}"_s;
    // Here the JSON is fine but holds no version number. An absent version must not turn into
    // version 0.
    QTest::newRow("200 sem versao")
        << RespostaFalsa::json(obj(R"({"ok": true})")) << u"ErroFormato"_s;
    QTest::newRow("200 lista") << RespostaFalsa::texto("[1]", 200, "application/json")
                               << u"ErroFormato"_s;
    QTest::newRow("200 nao json") << RespostaFalsa::texto("feito", 200, "text/plain")
                                  << u"ErroFormato"_s;
    // The charset of the Content-Type decodes the body: Latin-1 "não".
    QTest::newRow("charset latin1")
        << RespostaFalsa::texto("{\"ok\":false,\"erro\":\"n\xe3o\"}", 400,
                                "application/json; charset=ISO-8859-1")
        << u"ErroApi não 400 {}"_s;
    // Neither named nor JSON: Latin-1, so UTF-8 bytes come out as two characters each.
    QTest::newRow("sem charset nem json")
        << RespostaFalsa::texto("{\"ok\":false,\"erro\":\"n\xc3\xa3o\"}", 400, "text/plain")
        << u"ErroApi nÃ£o 400 {}"_s;
    // A reply past the cap, refused from its announced length: the upload's own form of the
    // general error, marked.
    QTest::newRow("resposta grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"Erro geral grande"_s;
}

// The same upload for each row, with the reply as the one thing that changes. The hook is
// installed to show that none of these errors is taken for a lost session.
void TestApiServico::envioRespostasDeErro() {
    QFETCH(RespostaFalsa, resposta);
    QFETCH(QString, erro);
    Palco palco;
    palco.servico.rota("POST", u"/api/app.php?acao=versao"_s, resposta);
    int perdas = 0;
    Api::aoPerderSessao = [&perdas] { ++perdas; };
    QCOMPARE(erroDe([] { aguardar(Api::enviarVersao(1, "zip")); }), erro);
    QCOMPARE(perdas, 0);
}

// Follows the download from a good file to a missing project, a refused session and an empty file.
// The result is raw bytes, so errors are told by status and not by a JSON code.
void TestApiServico::baixarProjeto() {
    Palco palco;
    palco.servico.imitarServico();
    auto& d = palco.servico.dados();
    // The imitation keeps the project and its file apart, joined by the id 8. Both are needed for
    // the download to succeed.
    d.projetos << obj(R"({"id": 8, "nome": "Loja", "versao_atual": 1})");
    // All 13 bytes are named because of the zero near the end: without a length the array would
    // stop after "zipdata".
    const QByteArray zip("PK\x03\x04zipdata\x00\x01", 13);
    d.zips.insert(8, zip);
    aguardar(Api::guardarSessao(u"s"_s));

    QCOMPARE(aguardar(Api::baixarProjeto(8)), zip);
    const PedidoRecebido p = palco.servico.pedidos().last();
    QCOMPARE(p.metodo, QByteArray("GET"));
    QCOMPARE(p.caminho, u"/api/projetos.php"_s);
    QCOMPARE(p.query.toString(), u"acao=baixar&id=8"_s);
    QCOMPARE(p.cabecalho("accept"), QByteArray("application/json"));
    QCOMPARE(p.portador(), std::optional(QByteArray("s")));

    int perdas = 0;
    Api::aoPerderSessao = [&perdas] { ++perdas; };
    // Project 9 was never added. The code is the general one even though the imitation answered,
    // and the status carries the meaning.
    QCOMPARE(erroDe([] { aguardar(Api::baixarProjeto(9)); }), u"ErroApi geral 404 {}"_s);
    palco.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s,
                       RespostaFalsa::json(obj(R"({"erro": "sessao"})"), 401));
    // The body says "sessao", but the download doesn't take the code from it: the error is general
    // with 401. So the hook stays quiet and the session is kept, as the two checks below confirm.
    QCOMPARE(erroDe([] { aguardar(Api::baixarProjeto(8)); }), u"ErroApi geral 401 {}"_s);
    QCOMPARE(perdas, 0);
    QVERIFY(Api::temSessao());

    palco.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s,
                       RespostaFalsa::texto({}, 200, "application/zip"));
    // An empty file with a good status is returned as empty and is not an error. A caller that
    // needs content has to check the size itself.
    QCOMPARE(aguardar(Api::baixarProjeto(8)), QByteArray());
    // A download that never ends: limiteProprioDeCadaEndpoint.
}

// Uses the environment without a fake service, since here nothing may answer at all. The refused
// connection must give the empty record and raise nothing.
void TestApiServico::skillsComServicoForaDoAr() {
    AmbienteTeste amb;
    // A port that was free a moment ago: nothing listens there.
    quint16 porta = 0;
    {
        // Port 0 lets the system pick a free one. The inner block closes the server before the
        // call, which leaves a port number that refuses connections at once, without waiting for a
        // time limit.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        porta = s.serverPort();
    }
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:%1"_s.arg(porta));
    const SkillsDaConta s = aguardar(Api::skills());
    QVERIFY(!s.colher);
    QVERIFY(s.skills.isEmpty());
    // A service that never answers: limiteProprioDeCadaEndpoint.
}

// Each row stalls one call and names the limit that must end it. Calls that swallow failures show
// their fallback; the others show a network error, in two forms: "ErroApi rede 0 {}" for abrirVoz
// and "Erro rede" for the file transfers.
void TestApiServico::limiteProprioDeCadaEndpoint_data() {
    QTest::addColumn<QString>("rota"); // method, blank, path and query
    QTest::addColumn<RespostaFalsa>("parada");
    QTest::addColumn<LimiteDoServico>("limite");
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QString>("esperado"); // what the call gave, or the error it raised

    using L = Costuras::LimitesDoServico;
    RespostaFalsa muda;
    // The request is accepted and then left without an answer, so no error from the connection can
    // end the call before the limit does.
    muda.nuncaResponde = true;
    const auto linha = [&](const char* nome, QString rota, LimiteDoServico limite, Chamada c,
                           QString esperado, RespostaFalsa parada) {
        QTest::newRow(nome) << rota << parada << limite << c << esperado;
    };
    // Taken by value: the coroutine keeps the task it awaits.
    const auto opcional = [](auto tarefa) -> QCoro::Task<QString> {
        // Works for tasks of different result types, as it just tests whether something came back.
        // The move is needed because a task can't be copied.
        co_return (co_await std::move(tarefa)) ? u"algo"_s : u"nada"_s;
    };
    linha(
        "vigia", u"POST /api/app.php?acao=vigia"_s, &L::vigia,
        [opcional] { return opcional(Api::vigia({})); }, u"nada"_s, muda);
    linha(
        "qualidade", u"POST /api/app.php?acao=qualidade"_s, &L::qualidade,
        [opcional] { return opcional(Api::qualidade({})); }, u"nada"_s, muda);
    linha(
        "salvarSkill", u"POST /api/app.php?acao=skill_salvar"_s, &L::salvarSkill,
        [opcional] { return opcional(Api::salvarSkill({})); }, u"nada"_s, muda);
    linha(
        "assunto", u"POST /api/app.php?acao=assunto"_s, &L::assunto,
        [opcional] { return opcional(Api::assunto(u"a"_s, u"n"_s, u"r"_s)); }, u"nada"_s, muda);
    linha(
        "skills", u"GET /api/app.php?acao=skills"_s, &L::skills,
        []() -> QCoro::Task<QString> {
            const SkillsDaConta s = co_await Api::skills();
            co_return u"colher=%1 n=%2"_s.arg(s.colher).arg(s.skills.size());
        },
        u"colher=0 n=0"_s, muda);
    linha(
        "abrirVoz", u"POST /api/voz.php"_s, &L::abrirVoz,
        []() -> QCoro::Task<QString> { co_return compacto(co_await Api::abrirVoz()); },
        u"ErroApi rede 0 {}"_s, muda);
    linha(
        "baixarProjeto", u"GET /api/projetos.php?acao=baixar"_s, &L::baixarProjeto,
        []() -> QCoro::Task<QString> { co_return (co_await Api::baixarProjeto(8)).toHex(); },
        u"Erro rede"_s, muda);
    linha(
        "enviarVersao", u"POST /api/app.php?acao=versao"_s, &L::enviarVersao,
        []() -> QCoro::Task<QString> {
            co_return QString::number(co_await Api::enviarVersao(1, "zip"));
        },
        u"Erro rede"_s, muda);
    // Headers and the start of the body, then nothing: the body's own limit ends it.
    RespostaFalsa meia = RespostaFalsa::json(obj(R"({"ok": true, "versao": 9})"));
    // Five bytes of the body are sent and then it stalls. The headers have arrived by then, so
    // this exercises corpoDoEnvio and not enviarVersao, the limit of the row before it.
    meia.pararCorpoEm = 5;
    linha(
        "corpo do envio", u"POST /api/app.php?acao=versao"_s, &L::corpoDoEnvio,
        []() -> QCoro::Task<QString> {
            co_return QString::number(co_await Api::enviarVersao(1, "zip"));
        },
        u"Erro rede"_s, meia);
}

// Shows that the named limit, and no other, ends the stalled call. The proof is in the timing: 300
// ms for the limit under test, 20 s as the bound checked, and 30 s or more for whatever else could
// end it.
void TestApiServico::limiteProprioDeCadaEndpoint() {
    QFETCH(QString, rota);
    QFETCH(RespostaFalsa, parada);
    QFETCH(LimiteDoServico, limite);
    QFETCH(Chamada, chamada);
    QFETCH(QString, esperado);
    Palco palco; // puts the record of limits back when it goes
    // "POST /api/app.php?acao=vigia" splits at the blank into the method and the path with its
    // query.
    palco.servico.rota(rota.section(u' ', 0, 0).toLatin1(), rota.section(u' ', 1), parada);

    // Every endpoint limit far away (beyond pedir's 30 s default, within the wait of
    // aguardar), then this endpoint's own one short: only that limit ends the call in time.
    using L = Costuras::LimitesDoServico;
    // A reference to the live record: on a copy the new limits would never reach the calls.
    L& limites = costuras().limitesDoServico;
    // Lists the fields by hand. A limit added to the record belongs here too, or it keeps its
    // normal value and could end a call that a different limit was meant to end.
    for (LimiteDoServico campo :
         {&L::vigia, &L::qualidade, &L::salvarSkill, &L::skills, &L::assunto, &L::abrirVoz,
          &L::baixarProjeto, &L::enviarVersao, &L::corpoDoEnvio})
        limites.*campo = std::chrono::seconds(40);
    // After the loop, which would otherwise overwrite it with 40 s.
    limites.*limite = milliseconds(300);

    QElapsedTimer relogio;
    relogio.start();
    QString visto;
    // The value is kept through the capture, because erroDe drops what the call returns. On an
    // error it stays empty and the error text is compared instead.
    const QString erro = erroDe([&] { visto = aguardar(chamada()); });
    const qint64 passou = relogio.elapsed();
    QCOMPARE(erro == u"nenhum"_s ? visto : erro, esperado);
    // Generous: the point is that neither the far limits nor pedir's 30 s default ended it.
    QVERIFY2(passou < 20000, qPrintable(u"ended after %1 ms"_s.arg(passou)));
    // The client must also let go of the connection, not just stop waiting. The service may notice
    // this a little later, so the count is polled for up to 5 s.
    TV_ESPERAR(palco.servico.abandonados() == 1, 5000,
               u"abandoned answers: %1"_s.arg(palco.servico.abandonados()));
}

// Holds the bodies whose key order is fixed. A QJsonObject would sort the keys, so these bytes
// can't come from one: "mensagens" would move before "projeto", and "novo" before "resposta".
void TestApiServico::corpoNaOrdemDoServico_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QByteArray>("corpo"); // exactly as sent

    const Chamada mensagens = []() -> QCoro::Task<QString> {
        // A list of its own: GCC 12 rejects an initializer list beside a co_await.
        const QList<MensagemSite> lista{{1, u"usuario"_s, u"faz"_s}, {2, u"ia"_s, u"feito ✓"_s}};
        co_await Api::enviarMensagens(5, lista);
        co_return {};
    };
    QTest::newRow("mensagens") << u"/api/app.php"_s << mensagens
                               << QByteArray(R"({"acao":"mensagens","projeto":5,"mensagens":[)"
                                             R"({"papel":"usuario","texto":"faz","criado":1},)"
                                             R"({"papel":"ia","texto":"feito ✓","criado":2}]})");
    const Chamada assunto = []() -> QCoro::Task<QString> {
        co_await Api::assunto(u"antes"_s, u"depois"_s, u"resposta"_s);
        co_return {};
    };
    QTest::newRow("assunto")
        << u"/api/app.php"_s << assunto
        << QByteArray(R"({"anterior":"antes","resposta":"resposta","novo":"depois"})");
    const Chamada vigiaVazio = []() -> QCoro::Task<QString> {
        co_await Api::vigia({});
        co_return {};
    };
    // With nothing to report the body is still {} and not null, an empty list or no body at all.
    QTest::newRow("empty watchdog report is an object")
        << u"/api/app.php"_s << vigiaVazio << QByteArray("{}");
}

void TestApiServico::corpoNaOrdemDoServico() {
    QFETCH(QString, caminho);
    QFETCH(Chamada, chamada);
    QFETCH(QByteArray, corpo);
    Palco palco;
    // A bare ok is enough for all three calls: assunto and vigia accept a reply without their own
    // keys.
    palco.servico.rota("POST", caminho, RespostaFalsa::json(obj(R"({"ok": true})")));
    aguardar(chamada());
    const auto pedidos = palco.servico.pedidosPara(caminho);
    QCOMPARE(pedidos.size(), 1);
    // Compares raw bytes, without parsing, since parsing would lose the order.
    QCOMPARE(pedidos.first().corpo, corpo);
}

// The probability is limited to the range 0 to 1, so 1.7 gives 1 and -0.3 gives 0. Text is not
// converted, and missing or failed answers give none, written as -1 because a column of doubles
// has no empty value.
void TestApiServico::assuntoCortaELimita_data() {
    QTest::addColumn<QJsonObject>("resposta");
    QTest::addColumn<double>("prob"); // -1: none
    QTest::newRow("acima de 1") << obj(R"({"prob": 1.7})") << 1.0;
    QTest::newRow("abaixo de 0") << obj(R"({"prob": -0.3})") << 0.0;
    QTest::newRow("meio") << obj(R"({"prob": 0.4})") << 0.4;
    QTest::newRow("texto") << obj(R"({"prob": "0.4"})") << -1.0;
    QTest::newRow("ausente") << obj(R"({"ok": true})") << -1.0;
    QTest::newRow("falha") << obj(R"({"ok": false, "erro": "geral"})") << -1.0;
}

// Checks the limited answer and, with the same call, how long texts are shortened before they are
// sent. The limit is 3000 characters, and the mark is added on top of it.
void TestApiServico::assuntoCortaELimita() {
    QFETCH(QJsonObject, resposta);
    QFETCH(double, prob);
    Palco palco;
    palco.servico.rota("POST", u"/api/app.php?acao=assunto"_s, RespostaFalsa::json(resposta));

    // Two letters show which end survives: the 2000 a's must go and the 3000 z's must stay.
    const QString longa = QString(2000, u'a') + QString(3000, u'z');
    // The first text is one character over the limit and the second exactly on it, so the pair
    // fixes the boundary: 3001 is cut, 3000 is not.
    const auto r = aguardar(Api::assunto(QString(3001, u'p'), QString(3000, u'n'), longa));
    QCOMPARE(r.value_or(-1.0), prob);

    const QJsonObject corpo = palco.servico.pedidos().last().json();
    // The previous request keeps its beginning, with the mark at the end.
    QCOMPARE(corpo.value(u"anterior"_s).toString(), QString(3000, u'p') + u"[…]"_s);
    QCOMPARE(corpo.value(u"novo"_s).toString(), QString(3000, u'n'));
    // The reply keeps its end instead, so the mark goes in front.
    QCOMPARE(corpo.value(u"resposta"_s).toString(), u"[…]"_s + QString(3000, u'z'));
    QCOMPARE(corpo.size(), 3);
}

// Shows which keys each mode adds to the body. Values that a mode has no use for must be left out,
// even when the caller passes them.
void TestApiServico::abrirVozCorpos_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("modo");
    QTest::addColumn<qint64>("projeto");    // -1: none
    QTest::addColumn<QString>("resultado"); // empty: none
    QTest::addColumn<QJsonObject>("corpo");
    // Passes an id and a result, and neither is sent, nor is the mode: "criar" gives the same body
    // as a call without arguments.
    QTest::newRow("criar") << u"pt"_s << u"criar"_s << qint64(9) << u"pronto"_s
                           << obj(R"({"acao": "abrir", "idioma": "pt"})");
    // In this mode a missing id is sent as null and the key stays, unlike a missing result, which
    // removes its key.
    QTest::newRow("projeto sem id") << u"en"_s << u"projeto"_s << qint64(-1) << QString()
                                    << obj(R"({"acao": "abrir", "idioma": "en", "modo": "projeto",
                                               "projeto": null})");
    QTest::newRow("projeto ignora resultado")
        << u"es"_s << u"projeto"_s << qint64(12) << u"pronto"_s
        << obj(R"({"acao": "abrir", "idioma": "es", "modo": "projeto", "projeto": 12})");
    QTest::newRow("entrega completa")
        << u"pt"_s << u"entrega"_s << qint64(12) << u"erro"_s
        << obj(R"({"acao": "abrir", "idioma": "pt", "modo": "entrega", "projeto": 12,
                   "resultado": "erro"})");
    QTest::newRow("entrega sem resultado")
        << u"pt"_s << u"entrega"_s << qint64(12) << QString()
        << obj(R"({"acao": "abrir", "idioma": "pt", "modo": "entrega", "projeto": 12})");
}

// Checks the body twice: as built by corpoAbrirVoz, and as it arrives when abrirVoz sends it. The
// second check catches a call that passes the wrong language or mixes up its arguments.
void TestApiServico::abrirVozCorpos() {
    QFETCH(QString, idioma);
    QFETCH(QString, modo);
    QFETCH(qint64, projeto);
    QFETCH(QString, resultado);
    QFETCH(QJsonObject, corpo);
    const auto id = projeto < 0 ? std::nullopt : std::optional(projeto);
    const auto res = resultado.isEmpty() ? std::nullopt : std::optional(resultado);
    QCOMPARE(Api::corpoAbrirVoz(idioma, modo, id, res), corpo);

    // The call itself sends the same body in the UI language in force, silently, to voz.php.
    Palco palco;
    palco.servico.imitarServico();
    // abrirVoz takes no language argument and reads this one. cleanup sets it back to "pt" for the
    // next row.
    T::idioma = idioma;
    const QJsonObject r = aguardar(Api::abrirVoz(modo, id, res));
    QVERIFY(r.value(u"ws"_s).toString().startsWith(u"ws://127.0.0.1:"_s));
    QCOMPARE(palco.servico.pedidos().last().json(), corpo);
}

// Fixes the order in which abrirVoz picks its token: a voice key in "chave_proxy" first, the
// session otherwise. The same call is repeated while the stored entry changes from absent to a
// voice key to an access key.
void TestApiServico::abrirVozEscolheOToken() {
    Palco palco;
    palco.servico.imitarServico();
    aguardar(Api::guardarSessao(u"sessao1"_s));

    aguardar(Api::abrirVoz());
    QCOMPARE(palco.servico.pedidos().last().portador(), std::optional(QByteArray("sessao1")));

    // The key pairing stored, with the voice prefix, is this call's token.
    const Pareamento par = aguardar(Api::parear(u"mac"_s, u"macOS"_s));
    // The test stores the key itself; parear is used here just to get one with the right prefix
    // from the imitation.
    aguardar(Cofre::gravar(u"chave_proxy"_s, par.chave));
    aguardar(Api::abrirVoz());
    QCOMPARE(palco.servico.pedidos().last().portador(), std::optional(par.chave.toUtf8()));
    // Other calls keep the session token.
    aguardar(Api::uso());
    QCOMPARE(palco.servico.pedidos().last().portador(), std::optional(QByteArray("sessao1")));

    // An access key in that entry is not a voice key.
    aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_acesso"_s));
    // The entry is still filled, so its presence is not enough: its prefix decides, and
    // "tv_acesso" sends the call back to the session token.
    aguardar(Api::abrirVoz());
    QCOMPARE(palco.servico.pedidos().last().portador(), std::optional(QByteArray("sessao1")));
}

// Tests the fake service as much as the client: other tests rely on the imitation remembering what
// it was told. One project goes through its whole life, and each step needs the state left by the
// one before, so the order can't be changed.
void TestApiServico::imitacaoGuardaProjetosVersoesEPublicacao() {
    Palco palco;
    palco.servico.imitarServico();

    const qint64 id = aguardar(Api::registrarProjetoLocal(u"Café"_s));
    QCOMPARE(aguardar(Api::projetosDoSite()).size(), 1);
    // Registering gives an id but no file, so there is nothing to download yet.
    QCOMPARE(erroDe([id] { aguardar(Api::baixarProjeto(id)); }), u"ErroApi geral 404 {}"_s);
    // Publishing needs an uploaded version. This error carries its body, while the download's
    // error just above has an empty one.
    QCOMPARE(erroDe([id] { aguardar(Api::publicarNoSite(id, u"cafe"_s)); }),
             u"ErroApi sem_versao 409 {\"erro\":\"sem_versao\",\"ok\":false}"_s);

    // Versions are numbered by the service from 1 upwards, and a download gives the latest,
    // "zip-2".
    QCOMPARE(aguardar(Api::enviarVersao(id, "zip-1")), 1);
    QCOMPARE(aguardar(Api::enviarVersao(id, "zip-2")), 2);
    QCOMPARE(aguardar(Api::baixarProjeto(id)), QByteArray("zip-2"));
    QCOMPARE(erroDe([] { aguardar(Api::enviarVersao(999, "z")); }),
             u"ErroApi nao_encontrado 404 {}"_s);

    aguardar(Api::enviarMensagens(id, {{5, u"usuario"_s, u"oi"_s}}));

    // Asking is not taking: the name stays free until it is published, and then the second project
    // finds it in use.
    QVERIFY(aguardar(Api::verificarSubdominio(id, u"cafe"_s)).livre);
    // The capital letter and the blank make the name malformed, which is a normal answer with a
    // reason and not an exception.
    QCOMPARE(aguardar(Api::verificarSubdominio(id, u"Ca fe"_s)).motivo,
             std::optional(u"formato"_s));
    const Publicacao pub = aguardar(Api::publicarNoSite(id, u"cafe"_s));
    QCOMPARE(pub.url, u"https://cafe.apps.tolvendo.example"_s);

    // Reads back in one reply what the earlier steps wrote: version 2 from the uploads, the name
    // and address from the publication, and the message with its time, role and text.
    const DetalheProjetoSite d = aguardar(Api::detalheDoProjetoSite(id));
    QCOMPARE(d.projeto.versaoAtual, 2);
    QCOMPARE(d.projeto.subdominio, std::optional(u"cafe"_s));
    QCOMPARE(d.urlPublicada, std::optional(pub.url));
    QCOMPARE(d.mensagens, (QList<MensagemSite>{{5, u"usuario"_s, u"oi"_s}}));

    // A second project cannot take the address.
    const qint64 outro = aguardar(Api::registrarProjetoLocal(u"Outro"_s));
    const auto v = aguardar(Api::verificarSubdominio(outro, u"cafe"_s));
    QVERIFY(!v.livre);
    QCOMPARE(v.motivo, std::optional(u"em_uso"_s));
    // The suggestion is the wanted name with a number added, so a caller can offer it straight
    // away.
    QCOMPARE(v.sugestao, std::optional(u"cafe-2"_s));
}

QTEST_GUILESS_MAIN(TestApiServico)
#include "test_api_servico.moc"
