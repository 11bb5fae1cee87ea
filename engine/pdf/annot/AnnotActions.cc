// The action table of an annotation: its main action, the actions of its
// additional triggers and the actions its subtype implies.
#include "pdf/action/LinkAction.h"
#include "pdf/action/MediaAction.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Object.h"

namespace {

void addAction(AnnotActionTable *table, const char *trigger, LinkAction *action) {
  // The table takes over the action's reference. Parsers may return NULL, and such results are not
  // entered.
  if (action) table->add(trigger, adoptRef(action));
}

} // namespace

int Annot::parseActions(Dict *dict) {
  // Every call starts from an empty table, so do not hold on to pointers from getAction() across
  // it.
  actions = std::make_unique<AnnotActionTable>();
  AnnotActionTable *table = actions.get();

  Object a, aNF;
  dict->lookup("A", &a);
  dict->lookupNF("A", &aNF);
  // In a movie annotation /A is not read as an action; it is looked at again below, where false
  // stops the movie from being entered. For a link, a dictionary in /A takes precedence and /Dest
  // is not read.
  if (a.isDict() && !isType("Movie")) {
    addAction(table, "/", LinkAction::parseAction(doc, &a, nullptr, &aNF, &ref, pageNum));
  } else if (isType("Link") && !a.isDict()) {
    Object dest;
    if (!dict->lookup("Dest", &dest)->isNull()) addAction(table, "/", LinkAction::parseDest(&dest));
  }

  Object aa;
  if (dict->lookup("AA", &aa)->isDict()) {
    for (int i = 0; i < aa.dictGetLength(); ++i) {
      const char *key = aa.dictGetKey(i);
      Object val, valNF;
      if (!key || !aa.dictGetVal(i, &val)->isDict()) continue;
      aa.dictGetValNF(i, &valNF);
      // The dictionary key itself becomes the trigger name, so an action under /E is found with
      // getAction("E").
      addAction(table, key, LinkAction::parseAction(doc, &val, nullptr, &valNF, &ref, pageNum));
    }
  }

  if (isType("Movie")) {
    Object movie;
    // Only an explicit false suppresses the movie; an absent /A still enters it.
    if (!(a.isBool() && !a.getBool()) && dict->lookup("Movie", &movie)->isDict()) {
      addAction(table, "/", LinkAction::parseMovie(&movie, &ref, nullptr));
    }
  } else if (isType("Sound")) {
    Object sound, soundNF;
    if (dict->lookup("Sound", &sound)->isStream()) {
      dict->lookupNF("Sound", &soundNF);
      addAction(table, "/", LinkAction::parseSound(&sound, &soundNF, &ref));
    }
  } else if (isType("FileAttachment")) {
    Object fs, fsNF;
    if (dict->lookup("FS", &fs)->isDict()) {
      dict->lookupNF("FS", &fsNF);
      auto media = std::make_unique<MultimediaFile>(&fs, nullptr, &fsNF);
      // The file is handed over only if it has a stream; otherwise the unique_ptr frees it on
      // leaving the block.
      if (media->getStream()->isStream()) addAction(table, "/", new LinkFileAttachment(media.release()));
    }
  } else if (isType("RichMedia")) {
    RefPtr<LinkAction> rich = adoptRef(LinkAction::parseRichMedia(dict, &ref));
    // The reference was adopted above, so a result that is not ok is released here without being
    // entered.
    if (rich && rich->isOk()) {
      table->add("/", rich);
      Object settings, activation, deactivation;
      if (dict->lookup("RichMediaSettings", &settings)->isDict()) {
        if (settings.dictLookup("Activation", &activation)->isDict()) {
          std::string cond = activation.lookupName("Condition");
          // XA stands for activation by the user, which needs no trigger of its own. Another
          // condition, such as PO for page open, becomes a trigger that plays the media.
          if (!cond.empty() && cond != "XA") {
            table->add(cond.c_str(), adoptRef<LinkAction>(new LinkMediaExecute(new GString("multimedia_play"), ref)));
          }
        }
        if (settings.dictLookup("Deactivation", &deactivation)->isDict()) {
          std::string cond = deactivation.lookupName("Condition");
          // XD is the matching case for deactivation by the user and is skipped likewise.
          if (!cond.empty() && cond != "XD") {
            table->add(cond.c_str(), adoptRef<LinkAction>(new LinkMediaExecute(new GString("multimedia_close"), ref)));
          }
        }
      }
    }
  }

  formattedValue.reset();
  formattedValueRed = 0;
  return table->getLength();
}

LinkAction *Annot::getAction(const char *trigger) {
  if (!actions) return nullptr;
  // "/" is the name of the main action, so a NULL or empty trigger asks for that one.
  return actions->lookup(trigger && *trigger ? trigger : "/");
}
