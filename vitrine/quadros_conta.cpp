// The account and usage screens' pictures, signed in to the fake web service in a folder of
// their own (never the person's): the account with a plan, with the free tier and signed in by
// access key; the usage of a plan, of each free-tier form, of test credits and of a new account.
#include "quadros.h"

#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/conta/conta.h"
#include "telas/uso/uso.h"

#include <QJsonObject>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One fixed instant, in seconds since the epoch, behind every date in these pictures: the fake
// service's clock, the pinned Relogio and the offsets in the sample data all start from it. A
// picture made tomorrow therefore shows the same countdowns and dates as one made today.
constexpr qint64 kAgora = 1'760'000'000;

// Made on the first picture that needs them and kept to the end of the run.
ServicoFalso& servico() {
    // Declared ahead of the service so that it is built first. Both are plain pointers that are
    // never deleted, so no destructor runs at exit while something may still use them.
    static auto* ambiente = new AmbienteTeste;
    // The lambda runs once, on the first call, so the fake is set up and installed a single time
    // however many pictures ask for it.
    static auto* s = [] {
        auto* novo = new ServicoFalso;
        novo->imitarServico();
        novo->dados().agora = kAgora;
        novo->usarComoServico();
        return novo;
    }();
    Q_UNUSED(ambiente);
    return *s;
}

// A window without an end leaves the key out altogether; it doesn't write a zero or a null, which
// would be a different answer from the service.
QJsonObject janela(qint64 usado, qint64 limite, std::optional<qint64> fim) {
    QJsonObject j{{u"usado_milli"_s, usado}, {u"limite_milli"_s, limite}};
    if (fim)
        j.insert(u"fim"_s, *fim);
    return j;
}

// Three windows at different levels: 6200 of 10000 is 62 %, ending 8040 seconds (2 h 14 min) after
// kAgora; 8900 of 10000 is 89 %, ending in three days; 21000 of 100000 is 21 %, with no end.
QJsonObject usoDePlano() {
    return {{u"plano"_s, true},
            {u"janelas"_s, QJsonObject{{u"5h"_s, janela(6200, 10000, kAgora + 2 * 3600 + 14 * 60)},
                                       {u"semana"_s, janela(8900, 10000, kAgora + 3 * 86400)},
                                       {u"mes"_s, janela(21000, 100000, std::nullopt)}}}};
}

// The daily form: 140 left of 300, with the next release 18000 seconds (five hours) after kAgora.
QJsonObject gratisDiario() {
    return {{u"plano"_s, false},
            {u"gratis"_s, QJsonObject{{u"saldo_milli"_s, 140},
                                      {u"diario_milli"_s, 300},
                                      {u"libera_em"_s, kAgora + 5 * 3600}}}};
}

// The other free form has no daily amount and no release time. It carries a starting amount
// instead, with 320 left of 2000, or 16 %.
QJsonObject gratisPrimeira() {
    return {{u"plano"_s, false},
            {u"gratis"_s, QJsonObject{{u"uma_obra"_s, true},
                                      {u"entregue"_s, true},
                                      {u"saldo_milli"_s, 320},
                                      {u"inicial_milli"_s, 2000},
                                      {u"banco"_s, true},
                                      {u"inativo_dias"_s, 60},
                                      {u"inativo_prazo_dias"_s, 30}}}};
}

// The flag changes two things together: visible credit comes partly spent, 310 of 500, while
// hidden credit comes whole, 500 of 500, as for an account that has used nothing.
QJsonObject teste(bool visivel) {
    return {{u"plano"_s, false},
            {u"credito_visivel"_s, visivel},
            {u"teste"_s,
             QJsonObject{{u"saldo_milli"_s, visivel ? 310 : 500}, {u"total_milli"_s, 500}}}};
}

// Four rows, newest first: ten minutes, an hour and a half, one day and three days before kAgora.
// They differ in shape on purpose: tokens on a project, seconds of computing, a key in place of a
// project, and a project marked as deleted.
QList<QJsonObject> extrato() {
    // `extra` is taken by value, so the two common keys go into a copy that is then returned. An
    // age of 600 gives a `criado` of 1'759'999'400.
    const auto linha = [](qint64 antes, qint64 creditos, QJsonObject extra) {
        extra.insert(u"criado"_s, kAgora - antes);
        extra.insert(u"creditos_milli"_s, creditos);
        return extra;
    };
    return {linha(600, 1250,
                  {{u"origem"_s, u"app"_s},
                   {u"nivel"_s, u"equilibrado"_s},
                   {u"projeto"_s, QJsonObject{{u"nome"_s, u"Padaria do Zé — pedidos"_s}}},
                   {u"tok_entrada"_s, 48210},
                   {u"tok_saida"_s, 6120}}),
            linha(5400, 430,
                  {{u"origem"_s, u"site"_s},
                   {u"tipo"_s, u"computacao"_s},
                   {u"projeto"_s, QJsonObject{{u"nome"_s, u"Jogo da velha"_s}}},
                   {u"segundos"_s, 312}}),
            linha(86400, 95,
                  {{u"origem"_s, u"app"_s},
                   {u"chave"_s, QJsonObject{{u"nome"_s, u"Notebook do escritório"_s}}},
                   {u"tok_entrada"_s, 9100},
                   {u"tok_saida"_s, 800}}),
            linha(3 * 86400, 2210,
                  {{u"origem"_s, u"app"_s},
                   {u"projeto"_s,
                    QJsonObject{{u"nome"_s, u"Portfólio antigo"_s}, {u"apagado"_s, true}}},
                   {u"tok_entrada"_s, 120400},
                   {u"tok_saida"_s, 22050}})};
}

// Signs the session in to the fake with this account and usage, by e-mail or access key.
void entrar(const QJsonObject& plano, const QJsonObject& uso, QList<QJsonObject> linhas,
            bool porChave = false) {
    // Comes before any use of SessaoApp, because the first call is what puts the fake in the web
    // service's place.
    ServicoFalso& s = servico();
    // Pinned before the sign-in and before the screen is built, so both see kAgora. It stays
    // pinned until assentar() lets it go.
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(kAgora));
    // The session outlives a picture, so the previous account is signed out before the next one
    // enters.
    if (SessaoApp::eu().estado() == EstadoSessao::dentro)
        aguardar(SessaoApp::eu().sair());
    // The account is replaced whole, not edited, so a plan from the previous picture can't linger.
    // That is why the plan is added afterwards, and left out when empty.
    s.dados().conta = QJsonObject{{u"id"_s, 1},
                                  {u"email"_s, u"ana.souza@exemplo.com"_s},
                                  {u"nome"_s, u"Ana Souza"_s},
                                  // The picture's language: a sign-in takes the account's.
                                  {u"idioma"_s, T::idioma}};
    if (!plano.isEmpty())
        s.dados().conta.insert(u"plano"_s, plano);
    s.dados().uso = uso;
    s.dados().extrato = std::move(linhas);
    if (porChave)
        aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    else
        aguardar(SessaoApp::eu().entrar(s.dados().email, s.dados().senha));
}

// Defined above `registrado`, so it is already initialised if the registration callback runs
// during static initialisation.
const QJsonObject kPlano{
    {u"nivel"_s, u"5x"_s}, {u"ciclo"_s, u"ano"_s}, {u"periodo_fim"_s, kAgora + 140 * 86400}};

std::function<void(QGridLayout*, const Cores&)> conta(QJsonObject plano, QJsonObject uso,
                                                      bool porChave) {
    // Captured by value because the picture is mounted after this function has returned. The
    // sign-in happens at mounting, not at registration; otherwise the last registered account
    // would show in every picture.
    return [plano, uso, porChave](QGridLayout* g, const Cores&) {
        entrar(plano, uso, {}, porChave);
        g->addWidget(new TelaConta, 0, 0);
    };
}

std::function<void(QGridLayout*, const Cores&)> uso(QJsonObject plano, QJsonObject uso,
                                                    QList<QJsonObject> linhas) {
    // In here `uso` is the JSON parameter, which hides the function's name. The captured rows are
    // copied into entrar(), which moves from its own copy, so mounting again still finds them.
    return [plano, uso, linhas](QGridLayout* g, const Cores&) {
        entrar(plano, uso, linhas);
        g->addWidget(new TelaUso, 0, 0);
    };
}

void assentar(Tema*) {
    // A rebuild waits for the end of a frame; let it and its layout pass.
    esperarAte([] { return false; }, 150);
    // Released last, since a rebuild during the wait above may still read the time.
    Relogio::soltar();
}

// Needs a TelaUso under `raiz`, so it goes with the pictures made by uso(). An error ends the wait
// as well as the rows do, so a failed request doesn't use up the ten seconds.
void esperarExtrato(Tema* raiz) {
    TelaUso* t = raiz->findChild<TelaUso*>();
    esperarAte([t] { return t->estado().linhas || t->estado().erro; }, 10000);
    assentar(raiz);
}

// The constant exists for its initialiser, which registers the pictures at start-up. Account
// pictures just settle; usage pictures wait for the statement first, because it arrives after the
// screen is built.
const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    const QSize pequena{960, 640};
    const QSize grande{1920, 1080};
    q.append({.nome = u"tela_conta_plano"_s,
              .montar = conta(kPlano, usoDePlano(), false),
              .depois = assentar,
              .tamanho = pequena});
    q.append({.nome = u"tela_conta_plano_grande"_s,
              .montar = conta(kPlano, usoDePlano(), false),
              .depois = assentar,
              .tamanho = grande});
    q.append({.nome = u"tela_conta_gratis"_s,
              .montar = conta({}, gratisDiario(), false),
              .depois = assentar,
              .tamanho = pequena});
    q.append({.nome = u"tela_conta_chave"_s,
              .montar = conta({}, teste(true), true),
              .depois = assentar,
              .tamanho = pequena});
    q.append({.nome = u"tela_uso_plano"_s,
              .montar = uso(kPlano, usoDePlano(), extrato()),
              .depois = esperarExtrato,
              .tamanho = pequena});
    q.append({.nome = u"tela_uso_plano_grande"_s,
              .montar = uso(kPlano, usoDePlano(), extrato()),
              .depois = esperarExtrato,
              .tamanho = grande});
    q.append({.nome = u"tela_uso_gratis_diario"_s,
              .montar = uso({}, gratisDiario(), extrato()),
              .depois = esperarExtrato,
              .tamanho = pequena});
    q.append({.nome = u"tela_uso_gratis_primeira"_s,
              .montar = uso({}, gratisPrimeira(), {}),
              .depois = esperarExtrato,
              .tamanho = pequena});
    q.append({.nome = u"tela_uso_gratis_primeira_grande"_s,
              .montar = uso({}, gratisPrimeira(), {}),
              .depois = esperarExtrato,
              .tamanho = grande});
    q.append({.nome = u"tela_uso_teste"_s,
              .montar = uso({}, teste(true), extrato()),
              .depois = esperarExtrato,
              .tamanho = pequena});
    q.append({.nome = u"tela_uso_nova"_s,
              .montar = uso({}, teste(false), {}),
              .depois = esperarExtrato,
              .tamanho = grande});
});

} // namespace
