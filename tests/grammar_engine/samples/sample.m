#import <Foundation/Foundation.h>
// comment
@interface Greeter : NSObject
@property (nonatomic, copy) NSString *name;
- (void)greet;
@end
@implementation Greeter
- (void)greet { NSLog(@"Hello %@", self.name); }
@end
