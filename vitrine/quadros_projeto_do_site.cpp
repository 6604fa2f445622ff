// A site project's screen against the fake service: its stored conversation (the person's
// requests, the agent's answers with a list and code, a system note) above the status line and
// the request box, at the smallest window and at full HD; and the status line of a failed
// bring, with its retry.
#include "base/assincrono.h"
#include "fakes/servico_falso.h"
#include "quadros.h"
#include "telas/projeto_do_site/tela_projeto_do_site.h"
#include "ui/controles/botao.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kIdDoSite = 951;

void esperarNoSite(const std::function<bool()>& pronto, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pronto() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The fake service holding the site project; made once. Its download fails, so a bring
// started by a picture ends in the error and adds nothing to the project list.
ServicoFalso& servicoDoSite() {
    static ServicoFalso* servico = [] {
        auto* s = new ServicoFalso;
        s->imitarServico();
        s->rota("GET", u"/api/projetos.php?acao=baixar"_s,
                RespostaFalsa::texto("falhou", 500, "text/plain"));
        DadosDoServico& d = s->dados();
        const qint64 agora = QDateTime::currentSecsSinceEpoch();
        d.projetos << QJsonObject{{u"id"_s, kIdDoSite},
                                  {u"nome"_s, u"Placar do campeonato"_s},
                                  {u"atualizado"_s, agora - 2 * 86400},
                                  {u"versao_atual"_s, 4},
                                  {u"subdominio"_s, u"placar"_s},
                                  {u"url_publicada"_s, u"https://placar.tolvendo.app"_s}};
        auto mensagem = [&](qint64 antes, const QString& papel, const QString& texto) {
            d.mensagens[kIdDoSite] << QJsonObject{
                {u"criado"_s, agora - antes}, {u"papel"_s, papel}, {u"texto"_s, texto}};
        };
        mensagem(3 * 86400, u"usuario"_s,
                 u"Quero um placar para o campeonato do bairro: times, jogos e a tabela."_s);
        mensagem(3 * 86400 - 60, u"sistema"_s, u"Projeto criado a partir do molde web."_s);
        mensagem(3 * 86400 - 300, u"assistente"_s,
                 u"Pronto! O placar já funciona:\n\n"
                 u"- **Times**: cadastro com nome e escudo\n"
                 u"- **Jogos**: marque o resultado de cada partida\n"
                 u"- **Tabela**: pontos, vitórias e saldo de gols, sempre em ordem\n\n"
                 u"Os dados ficam no próprio navegador, em `localStorage`."_s);
        mensagem(2 * 86400 + 600, u"usuario"_s, u"Dá para destacar os quatro primeiros?"_s);
        mensagem(2 * 86400, u"assistente"_s,
                 u"Sim. Os quatro primeiros agora têm uma faixa verde:\n\n"
                 u"```css\n.tabela tr:nth-child(-n + 4) {\n  border-left: 3px solid #2e9d5b;\n}\n"
                 u"```\n\nQuer que eu mostre também quem está na zona de rebaixamento?"_s);
        return s;
    }();
    return *servico;
}

// The screen, in front of the site project's fake service while it loads; the address in
// force before is put back once it has loaded, for the other pictures.
void montar(QGridLayout* g) {
    const QByteArray antes = qgetenv("TOLVENDO_URL");
    servicoDoSite().usarComoServico();
    auto* tela = new TelaProjetoDoSite(kIdDoSite);
    g->addWidget(tela, 0, 0);
    esperarNoSite([tela] { return tela->projeto() || tela->erroDeCarga(); });
    qputenv("TOLVENDO_URL", antes);
}

void assentar(Tema*) {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        q.append({u"projeto_do_site_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height()),
                  [](QGridLayout* g, const Cores&) { montar(g); }, assentar, tamanho});
    }
    q.append({u"projeto_do_site_falhou"_s,
              [](QGridLayout* g, const Cores&) {
                  montar(g);
                  auto* tela = g->parentWidget()->findChild<TelaProjetoDoSite*>();
                  const QByteArray antes = qgetenv("TOLVENDO_URL");
                  servicoDoSite().usarComoServico();
                  if (Botao* editar = tela->botaoEditar())
                      editar->click();
                  esperarNoSite([tela] { return tela->erro().has_value(); });
                  qputenv("TOLVENDO_URL", antes);
              },
              assentar, QSize(960, 640)});
});

} // namespace
