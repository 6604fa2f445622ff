#include "telas/projeto/conversa_do_projeto.h"

#include "agente/motor/motor.h"
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "base/diagnostico.h"
#include "dados/projetos.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "ui/assistente/entrada_do_assistente.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/controles/vazio.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/barra_trabalho.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/estilos/galeria_estilos.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace conversa_detalhe {

// A column at most `larguraMaxima` wide, centred in whatever width it is given, with at least
// `lado` px on each side: its side margins follow its width.
class Centro : public QWidget {
public:
    Centro(int lado, QMargins resto) : m_lado(lado), m_resto(resto) {
        m_coluna = new QVBoxLayout(this);
        m_coluna->setSpacing(0);
        m_coluna->setContentsMargins(lado, resto.top(), lado, resto.bottom());
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QVBoxLayout* coluna() const { return m_coluna; }

    // The height at a width is that of the column at the width it will have there; its least
    // size says nothing of height, which a scroll area would otherwise add above the messages.
    bool hasHeightForWidth() const override { return m_coluna->hasHeightForWidth(); }
    int heightForWidth(int largura) const override {
        const int agora = m_coluna->contentsMargins().left();
        return m_coluna->totalHeightForWidth(_interna(largura) + 2 * agora);
    }
    QSize minimumSizeHint() const override {
        return m_rolavel ? QSize(2 * m_lado, 0) : QWidget::minimumSizeHint();
    }
    // Inside a scroll area: it may be shorter than its content.
    void definirRolavel() { m_rolavel = true; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const int lado = (width() - _interna(width())) / 2;
        if (m_coluna->contentsMargins().left() != lado)
            m_coluna->setContentsMargins(lado, m_resto.top(), lado, m_resto.bottom());
    }

private:
    int _interna(int largura) const {
        return std::max(0, std::min(ConversaDoProjeto::larguraMaxima, largura - 2 * m_lado));
    }

    int m_lado;
    QMargins m_resto;
    bool m_rolavel = false;
    QVBoxLayout* m_coluna;
};

} // namespace conversa_detalhe

using conversa_detalhe::Centro;

namespace {

constexpr int semAcoes = 0;
constexpr int acoesDoPlano = 1;
constexpr int acoesDoProjeto = 2;

// A parked text starts the project's first npm install; nobody waits for it.
QCoro::Task<> _instalar(ProjetoLocalPtr projeto) {
    co_await Projetos::eu().instalarBibliotecas(projeto);
}

} // namespace

ConversaDoProjeto::ConversaDoProjeto(ProjetoLocalPtr projeto, TrabalhoPtr trabalho, QWidget* pai)
    : QWidget(pai), m_projeto(std::move(projeto)), m_trabalho(std::move(trabalho)),
      m_aviso(new AvisoPorQuadro(this)) {
    setObjectName(u"conversa"_s);
    auto* fora = new QVBoxLayout(this);
    fora->setContentsMargins(0, 0, 0, 0);
    fora->setSpacing(0);

    // The message area: the empty state or the list.
    m_area = new QVBoxLayout;
    m_area->setContentsMargins(0, 0, 0, 0);
    fora->addLayout(m_area, 1);
    // Only the messages in or near the view have a view; the list keeps the reader's place.
    m_lista = new ListaDaConversa(
        {.fazer = [this](qsizetype linha, QWidget* pai) { return _nova(linha, pai); },
         .estimar = [this](qsizetype linha, int largura) { return _estimar(linha, largura); },
         .soltar =
             [this](qsizetype linha, QWidget* vista) {
                 if (linha < qsizetype(m_itens.size()))
                     m_itens[size_t(linha)].estado =
                         static_cast<MensagemNaConversa*>(vista)->estado();
             },
         .larguraMaxima = larguraMaxima,
         .lado = 20,
         .acima = 24,
         .abaixo = 16,
         .espaco = 18});
    m_lista->setObjectName(u"lista"_s);
    connect(m_lista, &ListaDaConversa::rolada, this, [this] {
        if (!m_lista->noFim() && m_irAoFimPendente && !m_irAoFimSempre)
            m_irAoFimCancelado = true;
    });
    m_area->addWidget(m_lista, 1);

    // The bottom column.
    auto* baixo = new Centro(20, QMargins(0, 4, 0, 16));
    baixo->setObjectName(u"baixo"_s);
    QVBoxLayout* b = baixo->coluna();
    b->setSpacing(8);
    Motor& motor = m_trabalho->motor();
    QPointer<TrabalhoDoProjeto> t(m_trabalho.get());
    const auto parar = [t] {
        if (t)
            rodarSolto(t->cancelar(), u"conversa"_s);
    };
    m_barra = new BarraTrabalho(
        {.passo = motor.fazendoAgora(), .desde = motor.inicio(), .aoParar = parar});
    m_barra->setObjectName(u"barraTrabalho"_s);
    m_barra->hide();
    b->addWidget(m_barra);
    m_plano = new BarraDoPlano(motor.plano());
    m_plano->setObjectName(u"barraDoPlano"_s);
    m_plano->hide();
    b->addWidget(m_plano);
    m_medidor = new MedidorDeContexto(motor.uso());
    m_medidor->setObjectName(u"medidor"_s);
    b->addWidget(m_medidor);

    auto* extra = new QWidget;
    extra->setObjectName(u"extra"_s);
    m_extra = new QHBoxLayout(extra);
    m_extra->setContentsMargins(0, 0, 0, 0);
    m_extra->setSpacing(6);
    m_modelos = new BotaoRedondo({.icone = Icones::varinha(),
                                  .rotulo = T::x(u"modelo_abrir"_s),
                                  .aoTocar = [this] { rodarSolto(abrirModelos(), u"conversa"_s); },
                                  .tamanho = 32,
                                  .cheio = false});
    m_modelos->setObjectName(u"modelos"_s);
    m_extra->addWidget(m_modelos);
    m_caixa = new CaixaPedido(
        {.aoEnviar =
             [this](QString texto, QString nivel, QString esforco, QList<Anexo> anexos) {
                 rodarSolto(enviar(texto, nivel, esforco, anexos), u"conversa"_s);
             },
         .aoParar = parar,
         .trabalhando = m_trabalho->trabalhando(),
         .autofoco = false,
         .mostrarAnexar = true,
         .bloqueado = false,
         .controle = m_trabalho.get(),
         .extra = extra,
         .modo = modoDoAgenteAtual(),
         .aoTrocarModo =
             [](ModoDoAgente modo) {
                 rodarSolto(SessaoApp::eu().trocarModoDoAgente(modo), u"conversa"_s);
             }});
    m_caixa->setObjectName(u"caixa"_s);
    b->addWidget(m_caixa);
    fora->addWidget(baixo);

    m_trabalho->entrar();
    m_dentro = true;
    m_estavaTrabalhando = m_trabalho->trabalhando();
    // The job tells every engine event synchronously: only the end of a turn is read at once
    // (two flags); what is shown follows at most once a frame.
    m_ouvintes << connect(m_trabalho.get(), &TrabalhoDoProjeto::mudou, this, [this] {
        _verTurno();
        m_aviso->marcar();
    });
    m_ouvintes << connect(&motor, &Motor::mudouNaTela, this, [this] {
        _verTurno();
        m_aviso->marcar();
    });
    m_ouvintes << connect(m_aviso, &AvisoPorQuadro::avisou, this, [this] { _aoMudarTrabalho(); });
}

bool ConversaDoProjeto::event(QEvent* e) {
    // Views shown before the tab sits under its palette holder would keep the default palette:
    // the first build waits for the tab's own polish, which comes once it is placed.
    if (e->type() == QEvent::Polish && !m_montada) {
        m_montada = true;
        _atualizar();
    }
    return QWidget::event(e);
}

ConversaDoProjeto::~ConversaDoProjeto() {
    soltar();
}

void ConversaDoProjeto::soltar() {
    for (const QMetaObject::Connection& c : std::as_const(m_ouvintes))
        disconnect(c);
    m_ouvintes.clear();
    if (std::exchange(m_dentro, false))
        m_trabalho->sair();
}

QString ConversaDoProjeto::nivelProprio() {
    return Guardar::lerTextoJa(u"nivel"_s).value_or(u"auto"_s);
}

QString ConversaDoProjeto::esforcoProprio() {
    return Guardar::lerTextoJa(u"esforco"_s).value_or(ConfigRemota::atual().esforcoPadrao());
}

QList<MensagemNaConversa*> ConversaDoProjeto::mensagens() const {
    QList<MensagemNaConversa*> r;
    for (QWidget* v : m_lista->vistas())
        r << static_cast<MensagemNaConversa*>(v);
    return r;
}

Dialogo* ConversaDoProjeto::dialogoDeModelos() const {
    return m_dialogo;
}

void ConversaDoProjeto::definirMicrofone(QWidget* botao) {
    m_extra->addWidget(botao);
}

QCoro::Task<> ConversaDoProjeto::carregar() {
    auto vivo = guarda(this);
    if (!m_trabalho->trabalhando()) {
        co_await Projetos::eu().carregarConversa(m_projeto);
        if (!vivo)
            co_return;
    }
    _atualizar();
    emit carregada();
    if (!vivo)
        co_return;
    co_await depoisDeCarregar();
}

QCoro::Task<> ConversaDoProjeto::depoisDeCarregar() {
    rolarParaOFim(true);
    std::optional<PedidoParado> parado = Navegacao::eu().tomarPedido();
    if (!parado) {
        if (!m_trabalho->trabalhando())
            emit fimDoTurno();
        co_return;
    }
    if (parado->contexto) {
        // The parked text and attachments are not used: the card is the request.
        co_await m_trabalho->conversarSobre(*parado->contexto, parado->nivel, parado->esforco);
        co_return;
    }
    rodarSolto(_instalar(m_projeto), u"conversa"_s);
    co_await enviar(parado->pedido, parado->nivel, parado->esforco, parado->anexos);
}

QCoro::Task<> ConversaDoProjeto::enviar(QString texto, QString nivel, QString esforco,
                                        QList<Anexo> anexos) {
    rolarParaOFim(true);
    // The job owns what comes next: it keeps it alive for the whole turn.
    const TrabalhoPtr trabalho = m_trabalho;
    co_await trabalho->enviar(std::move(texto), std::move(nivel), std::move(esforco),
                              std::move(anexos));
}

void ConversaDoProjeto::_verTurno() {
    const bool agora = m_trabalho->trabalhando();
    const bool terminou = m_estavaTrabalhando && !agora;
    m_estavaTrabalhando = agora;
    if (terminou)
        emit fimDoTurno();
}

void ConversaDoProjeto::_aoMudarTrabalho() {
    // Hidden behind another tab of the screen: nothing is laid out for nobody; it follows
    // when shown again.
    if (_foraDeVista()) {
        m_atrasada = true;
        _verTurno();
        return;
    }
    // Measured before the new content is laid out: what a chunk adds would otherwise count as
    // the reader having scrolled up.
    rolarParaOFim(false);
    _atualizar();
    _verTurno();
}

bool ConversaDoProjeto::_foraDeVista() const {
    return testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
}

void ConversaDoProjeto::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (std::exchange(m_atrasada, false))
        _aoMudarTrabalho();
}

void ConversaDoProjeto::rolarParaOFim(bool sempre) {
    if (!sempre && m_lista->distanciaDoFim() > folgaDoFim)
        return;
    m_irAoFimSempre = m_irAoFimSempre || sempre;
    // The newest decision holds over a reader's move before it.
    m_irAoFimCancelado = false;
    if (m_irAoFimPendente)
        return;
    m_irAoFimPendente = true;
    QTimer::singleShot(0, this, [this] { _irAoFim(); });
}

void ConversaDoProjeto::_irAoFim() {
    m_irAoFimPendente = false;
    m_irAoFimSempre = false;
    const bool cancelado = std::exchange(m_irAoFimCancelado, false);
    if (cancelado || m_lista->isHidden())
        return;
    m_lista->irAoFim();
}

void ConversaDoProjeto::_atualizar() {
    if (!m_montada)
        return;
    _atualizarLista();
    _atualizarFundo();
}

void ConversaDoProjeto::_atualizarLista() {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    const bool vazia = conversa.isEmpty();
    const bool trabalhando = m_trabalho->trabalhando();
    const Mensagem* vivo = m_trabalho->emCurso();
    std::optional<Mensagem> plano;
    std::optional<Mensagem> pedido;
    if (!trabalhando) {
        plano = m_trabalho->planoPendente();
        pedido = m_trabalho->projetoPedido();
    }

    // A row per message: a message still there keeps its row (and its view, told only what
    // changed); the list builds views for the rows near what is shown.
    QHash<QPair<qint64, QString>, qsizetype> antigos;
    for (qsizetype i = 0; i < qsizetype(m_itens.size()); ++i)
        antigos.insert({m_itens[i].criado, m_itens[i].papel}, i);
    std::vector<Item> novos;
    novos.reserve(conversa.size());
    std::vector<qsizetype> deOnde;
    deOnde.reserve(conversa.size());
    std::vector<bool> usados(m_itens.size(), false);
    qsizetype proximo = 0; // old rows before this one are either kept or dropped
    for (const Mensagem& m : conversa) {
        int acoes = semAcoes;
        if (plano && plano->criado == m.criado && plano->papel == m.papel)
            acoes = acoesDoPlano;
        else if (pedido && pedido->criado == m.criado && pedido->papel == m.papel)
            acoes = acoesDoProjeto;
        const auto achado = antigos.constFind({m.criado, m.papel});
        if (achado != antigos.cend() && *achado >= proximo && !usados[*achado] &&
            m_itens[*achado].acoes == acoes) {
            usados[*achado] = true;
            proximo = *achado + 1;
            deOnde.push_back(*achado);
            novos.push_back({m.criado, m.papel, acoes, m_itens[*achado].estado});
        } else {
            deOnde.push_back(-1);
            novos.push_back({m.criado, m.papel, acoes});
        }
    }
    m_itens = std::move(novos);
    // The view of a row that went (the queue handed back to the box, an undo, the whole list
    // emptied) or is made again (its actions came or went) may hold the keyboard's focus: it goes
    // to the same control of the row's new view, else to the request box, where a key types rather
    // than acts. Only then is the tab's order read, not on every chunk of a reply.
    std::optional<ManterFoco> foco;
    if (const QWidget* focado = window()->focusWidget(); focado && isAncestorOf(focado)) {
        // Held here by an earlier rebuild.
        bool vai = focado->parentWidget() == this && focado != m_lista;
        const bool naLista = m_lista->isAncestorOf(focado);
        for (qsizetype i = 0; naLista && !vai && i < m_lista->linhas(); ++i) {
            const QWidget* v = m_lista->vista(i);
            if (v && (v == focado || v->isAncestorOf(focado))) {
                vai = std::find(deOnde.cbegin(), deOnde.cend(), i) == deOnde.cend();
                break;
            }
        }
        if (vai)
            foco.emplace(this, m_caixa->campo());
    }
    if (vazia && (!m_vazio || m_nomeDoVazio != m_projeto->nome)) {
        delete m_vazio;
        m_nomeDoVazio = m_projeto->nome;
        m_vazio = new Vazio({.titulo = nomeParaMostrar(m_projeto->nome),
                             .texto = T::x(u"conversa_vazia"_s),
                             .icone = Icones::conversa()});
        m_vazio->setObjectName(u"vazio"_s);
        m_area->insertWidget(0, m_vazio, 1);
    }
    if (m_vazio)
        m_vazio->setVisible(vazia);
    m_lista->setVisible(!vazia);
    m_lista->definirLinhas(deOnde);
    for (qsizetype i = 0; i < conversa.size(); ++i) {
        if (auto* v = static_cast<MensagemNaConversa*>(m_lista->vista(i))) {
            const Mensagem& m = conversa[i];
            v->definir(m, vivo && vivo->criado == m.criado && vivo->papel == m.papel);
        }
    }
    m_lista->assentar();
}

// The message of a row. The job changes its list at once and tells the tab a frame later: a
// view made in between (a scroll, a resize) looks its message up by the row's time and role.
const Mensagem* ConversaDoProjeto::_mensagemDa(qsizetype linha) const {
    if (linha < 0 || linha >= qsizetype(m_itens.size()))
        return nullptr;
    const Item& item = m_itens[size_t(linha)];
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    const auto mesma = [&](const Mensagem& m) {
        return m.criado == item.criado && m.papel == item.papel;
    };
    if (linha < conversa.size() && mesma(conversa[linha]))
        return &conversa[linha];
    for (const Mensagem& m : conversa)
        if (mesma(m))
            return &m;
    return nullptr;
}

MensagemNaConversa* ConversaDoProjeto::_nova(qsizetype linha, QWidget* pai) {
    const Mensagem* achada = _mensagemDa(linha);
    Mensagem sumida;
    if (!achada) {
        // Gone from the job's list: shown empty until the next update drops its row.
        sumida.criado = m_itens[size_t(linha)].criado;
        sumida.papel = m_itens[size_t(linha)].papel;
    }
    const Mensagem& m = achada ? *achada : sumida;
    const int acoes = m_itens[size_t(linha)].acoes;
    const Mensagem* vivo = m_trabalho->emCurso();
    const bool aoVivo = vivo && vivo->criado == m.criado && vivo->papel == m.papel;
    MensagemNaConversa::Dados d{.mensagem = m, .aoVivo = aoVivo};
    QPointer<ConversaDoProjeto> tela(this);
    if (acoes == acoesDoPlano) {
        QPointer<TrabalhoDoProjeto> t(m_trabalho.get());
        d.aoAprovarPlano = [t] {
            if (t)
                rodarSolto(t->aprovarPlano(nivelProprio(), esforcoProprio()), u"conversa"_s);
        };
        d.aoAlterarPlano = [t] {
            if (t)
                t->alterarPlano();
        };
        d.galeria = new GaleriaDeEstilos(&m_trabalho->estilo(), m.texto, _pedidos(linha),
                                         std::nullopt, false);
    } else if (acoes == acoesDoProjeto) {
        d.aoAbrirProjeto = [tela, m] {
            if (tela)
                rodarSolto(tela->abrirProjetoDoCartao(m), u"conversa"_s);
        };
        d.aoContinuarAqui = [tela, m] {
            if (tela)
                rodarSolto(tela->continuarAquiDoCartao(m), u"conversa"_s);
        };
    }
    d.galeriaSolta = [tela](const std::optional<QString>& familia) -> QWidget* {
        return tela ? tela->_galeriaSolta(familia) : nullptr;
    };
    // Made in its place: built once, under the tab's palette. Named by its message, so that a
    // row made again is known as the same one (the focus follows by the names).
    auto* v = new MensagemNaConversa(std::move(d), pai);
    v->setObjectName(u"mensagem:%1:%2"_s.arg(m.criado).arg(m.papel));
    v->setMaximumWidth(larguraMaxima);
    v->restaurar(m_itens[size_t(linha)].estado);
    return v;
}

// A row's height before its view is made, from its text and steps: only a first guess for the
// scroll bar; the row's real height replaces it, and the reader's place holds meanwhile.
int ConversaDoProjeto::_estimar(qsizetype linha, int largura) const {
    const Mensagem* achada = _mensagemDa(linha);
    if (!achada)
        return 40;
    const Mensagem& m = *achada;
    constexpr int alturaDaLinha = 22;
    constexpr double larguraDoCaractere = 7.5;
    const auto linhas = [&](int larguraDoTexto) {
        const int porLinha = std::max(1, int(larguraDoTexto / larguraDoCaractere));
        qsizetype n = 0;
        qsizetype corrida = 0;
        for (const QChar c : m.texto) {
            if (c == u'\n') {
                n += 1 + corrida / porLinha;
                corrida = 0;
            } else {
                ++corrida;
            }
        }
        n += 1 + corrida / porLinha;
        return int(std::min<qsizetype>(n, 100000));
    };
    switch (MensagemNaConversa::visualDe(m)) {
    case VisualDaMensagem::nota:
        return 24 + alturaDaLinha * (linhas(largura - 40) - 1);
    case VisualDaMensagem::pedido:
        return 44 + alturaDaLinha * linhas(largura * 3 / 4 - 28) + (m.anexos.isEmpty() ? 0 : 40);
    case VisualDaMensagem::plano:
    case VisualDaMensagem::projeto:
        return 120 + alturaDaLinha * linhas(largura - 48);
    case VisualDaMensagem::resposta:
        break;
    }
    return 40 + alturaDaLinha * linhas(largura - 48) + (m.passos.isEmpty() ? 0 : 40) +
           (m.erro ? 60 : 0);
}

void ConversaDoProjeto::_atualizarFundo() {
    const Motor& motor = m_trabalho->motor();
    const bool trabalhando = m_trabalho->trabalhando();

    const bool barra = motor.estado() == EstadoMotor::trabalhando || motor.ocupado();
    const QList<EntradaDoPlano>& entradas = motor.plano();
    // The work bar goes when the turn ends and the plan bar when the plan empties: the focus on
    // one (its stop pressed by keyboard) goes to the request box, not where Qt would hand it.
    std::optional<ManterFoco> foco;
    if (const QWidget* focado = window()->focusWidget();
        focado && ((!barra && m_barra->isAncestorOf(focado)) ||
                   (entradas.isEmpty() && m_plano->isAncestorOf(focado))))
        foco.emplace(this, m_caixa->campo());
    if (barra)
        m_barra->definir(motor.fazendoAgora(), motor.inicio());
    m_barra->setVisible(barra);

    if (!entradas.isEmpty() && entradas != m_plano->entradas())
        m_plano->definirEntradas(entradas);
    m_plano->setVisible(!entradas.isEmpty());

    // The meter shows or hides itself by how full the context is.
    m_medidor->definir(motor.uso());

    QString dica;
    if (m_trabalho->alterandoPlano())
        dica = T::x(u"plano_alterar_ph"_s);
    else if (m_projeto->mensagens.isEmpty())
        dica = T::x(u"pedido_lugar"_s);
    else
        dica = T::x(u"pedido_lugar_ajuste"_s);
    // The box rebuilds its row on every change it is given: only when something did change.
    const std::pair<bool, QString> agora{trabalhando, dica};
    if (m_caixaMontada != agora) {
        m_caixaMontada = agora;
        CaixaPedido::Dados d = m_caixa->dados();
        d.trabalhando = trabalhando;
        d.dica = dica;
        m_caixa->atualizar(std::move(d));
    }
}

QStringList ConversaDoProjeto::_pedidos(qsizetype ate) const {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    const qsizetype fim = ate < 0 ? conversa.size() : std::min(ate, conversa.size());
    QStringList r;
    for (qsizetype i = 0; i < fim; ++i)
        if (conversa[i].papel == u"usuario"_s)
            r << conversa[i].texto;
    return r;
}

QString ConversaDoProjeto::_ultimoPlano() const {
    const QList<Mensagem>& conversa = m_projeto->mensagens;
    for (qsizetype i = conversa.size() - 1; i >= 0; --i)
        if (conversa[i].papel == u"plano"_s && !conversa[i].texto.trimmed().isEmpty())
            return conversa[i].texto;
    return {};
}

GaleriaDeEstilos* ConversaDoProjeto::_galeriaSolta(const std::optional<QString>& familia) {
    return new GaleriaDeEstilos(&m_trabalho->estilo(), _ultimoPlano(), _pedidos(), familia, true);
}

QCoro::Task<> ConversaDoProjeto::abrirModelos() {
    if (m_dialogo) {
        m_dialogo->raise();
        co_return;
    }
    auto* conteudo = new QWidget;
    conteudo->setObjectName(u"modelos"_s);
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(14);
    auto* rolagem = new QScrollArea;
    rolagem->setObjectName(u"rolagem"_s);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rolagem->viewport()->setAutoFillBackground(false);
    auto* galeria = _galeriaSolta(std::nullopt);
    galeria->setObjectName(u"galeria"_s);
    rolagem->setWidget(galeria);
    coluna->addWidget(rolagem, 1);
    auto* rodape = new QHBoxLayout;
    rodape->addStretch(1);
    auto* fechar = new Botao({.texto = T::x(u"fechar"_s),
                              .aoTocar =
                                  [this] {
                                      if (m_dialogo)
                                          m_dialogo->fechar();
                                  },
                              .tipo = TipoBotao::fantasma});
    fechar->setObjectName(u"fechar"_s);
    rodape->addWidget(fechar);
    coluna->addLayout(rodape);
    QPointer<Dialogo> dialogo = new Dialogo(this, {.conteudo = conteudo,
                                                   .largura = 980,
                                                   .altura = 820,
                                                   .recuo = QMargins(20, 18, 20, 16),
                                                   .raio = 16,
                                                   .margem = 24,
                                                   .fundo = &Cores::fundoElevado});
    dialogo->setObjectName(u"dialogoDeModelos"_s);
    m_dialogo = dialogo;
    // A signal awaiter on the dialog itself is never resumed once it is destroyed.
    Completador<> fechado;
    connect(dialogo, &QObject::destroyed, [fechado]() mutable { fechado.concluir(); });
    dialogo->mostrar();
    co_await fechado;
}

QCoro::Task<> ConversaDoProjeto::continuarAquiDoCartao(Mensagem) {
    m_trabalho->dispensarProjetoPedido();
    co_await enviar(T::x(u"projeto_continuar_pedido"_s), nivelProprio(), esforcoProprio());
}

QCoro::Task<> ConversaDoProjeto::abrirProjetoDoCartao(Mensagem mensagem) {
    if (!mensagem.pedidoProjeto)
        co_return;
    m_trabalho->dispensarProjetoPedido();
    co_await _pedidoDeAppNaConversa(*mensagem.pedidoProjeto, mensagem.texto);
}

QCoro::Task<> ConversaDoProjeto::_pedidoDeAppNaConversa(QString pedido, QString nome) {
    auto vivo = guarda(this);
    try {
        const OpcoesDoPedido opcoes{.nome = nome};
        auto tarefa = criarProjetoComPedido(this, pedido, nivelProprio(), esforcoProprio(), opcoes);
        co_await std::move(tarefa);
    } catch (const std::exception& e) {
        // The card is gone and nothing was made: the person is told, the log says why.
        anotarDiagnostico(u"conversa: falha ao criar o projeto pedido ("_s +
                          QString::fromUtf8(e.what()) + u')');
        if (vivo)
            Avisos::mostrar(vivo.get(), T::x(u"erro_geral"_s), true);
    }
}
