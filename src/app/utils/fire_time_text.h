#pragma once

#include "utils/date_time.h"

#include <QString>

namespace orvale {

// The short texts that tell a person when a schedule fires: the editor's preview under the schedule, the task
// card's tooltip and the command line's task list all read the same.
namespace fire_time_text {

// "12/17 (水) 09:00", with ":05" after the minute when the second is not zero.
QString shortTime(const DateTime& time);
// shortTime, with the year and "/" in front when it is not the year of now: "2027/1/4 (月) 09:00".
QString shortTimeFrom(const DateTime& now, const DateTime& time);
// "次回実行: " and the next three fire times joined by "、"; neverFires with the schedule's reason when the
// expression never fires again; empty when it cannot be read.
QString nextFires(const QString& cronExpression, const DateTime& now);
// "この式では実行されません", and "（" reason "）" after it when there is one.
QString neverFires(const QString& reason);
// "あと 2日 3時間", "あと 3時間 5分", "あと 5分", "あと 1分未満"; "実行予定時刻を過ぎています" when at has passed.
QString timeLeft(const DateTime& now, const DateTime& at);

} // namespace fire_time_text

} // namespace orvale
